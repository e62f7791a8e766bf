#include "support/qvLogCapture.h"
#include "net/qvOpenSSL.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace {

using LogScope = qvtest::LogCapture;

template <typename F>
std::string failureText(F&& inCall, qvErrorCode inCode) {
    try {
        inCall();
    } catch (const qvException& theException) {
        EXPECT_EQ(theException.getCode(), inCode);
        return theException.what();
    }
    ADD_FAILURE() << "no exception";
    return std::string();
}

EVP_PKEY* sharedKey() {
    static const qvOpenSSL::Key kKey = qvOpenSSL::generateRSAKey(2048);
    return kKey.get();
}

// A certificate signed by the shared key: the common names in order, then the subjectAltName
// value (none when empty).
qvOpenSSL::Certificate makeCertificate(const std::vector<std::string>& inCommonNames, const std::string& inAltNames) {
    qvOpenSSL::Certificate theCertificate(X509_new());
    X509_set_version(theCertificate.get(), 2);
    qvOpenSSL::Integer theSerial = qvOpenSSL::randomSerial();
    X509_set_serialNumber(theCertificate.get(), theSerial.get());
    qvOpenSSL::setValidity(theCertificate.get(), 3600);
    X509_NAME* theName = X509_get_subject_name(theCertificate.get());
    for (const std::string& theCN : inCommonNames)
        X509_NAME_add_entry_by_txt(theName, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(theCN.c_str()),
                                   -1, -1, 0);
    X509_set_issuer_name(theCertificate.get(), theName);
    qvOpenSSL::setCertificatePublicKey(theCertificate.get(), sharedKey());
    if (!inAltNames.empty())
        qvOpenSSL::addCertificateExtension(theCertificate.get(), theCertificate.get(), NID_subject_alt_name, inAltNames);
    EXPECT_GT(X509_sign(theCertificate.get(), sharedKey(), EVP_sha256()), 0);
    return theCertificate;
}

TEST(qvOpenSSL, MatchHostNameTable) {
    struct Case {
        const char* presented;
        const char* host;
        bool match;
    };
    const Case kCases[] = {
        {"*.a.b", "x.a.b", true},
        {"*.a.b", "X.A.B", true},
        {"*.a.b", "x.a.b.", true},
        {"*.a.b", "y.x.a.b", false},
        {"*.a.b", "a.b", false},
        {"w*.a.b", "w.a.b", true},
        {"w*.a.b", "wxw.a.b", true},
        {"w*.a.b", "v.a.b", false},
        {"f*o.a.b", "fo.a.b", true},
        {"f*o.a.b", "foo.a.b", true},
        {"f*o.a.b", "f.a.b", false},
        {"f*f.a.b", "f.a.b", false},
        {"*o.a.b", "foo.a.b", true},
        {"*o.a.b", "fox.a.b", false},
        {"x.*.a.b", "x.y.a.b", false},
        {"x.*.a.b", "x.*.a.b", true},
        {"Host.A.b", "host.a.b.", true},
        {"host.a.b", "host.a.c", false},
        {"*.a.b", "x.a.c", false},
    };
    for (const Case& theCase : kCases)
        EXPECT_EQ(qvOpenSSL::matchHostName(theCase.presented, theCase.host), theCase.match)
            << theCase.presented << " vs " << theCase.host;
}

TEST(qvOpenSSL, CertificateNamesDecideTheMatch) {
    // DNS entries present: the common name is no fallback.
    const auto theAlt = makeCertificate({"r.a.b"}, "DNS:p.a.b,DNS:q.a.b");
    EXPECT_TRUE(qvOpenSSL::certificateMatchesHost(theAlt.get(), "q.a.b"));
    EXPECT_FALSE(qvOpenSSL::certificateMatchesHost(theAlt.get(), "r.a.b"));

    const auto theCN = makeCertificate({"h.a.b"}, "");
    EXPECT_TRUE(qvOpenSSL::certificateMatchesHost(theCN.get(), "h.a.b"));

    // Only the last common name counts.
    const auto theTwo = makeCertificate({"first.a.b", "last.a.b"}, "");
    EXPECT_FALSE(qvOpenSSL::certificateMatchesHost(theTwo.get(), "first.a.b"));
    EXPECT_TRUE(qvOpenSSL::certificateMatchesHost(theTwo.get(), "last.a.b"));

    // An address entry is not a DNS entry: the common name is used.
    const auto theIP = makeCertificate({"c.a.b"}, "IP:127.0.0.1");
    EXPECT_FALSE(qvOpenSSL::certificateMatchesHost(theIP.get(), "127.0.0.1"));
    EXPECT_TRUE(qvOpenSSL::certificateMatchesHost(theIP.get(), "c.a.b"));

    const auto theWildcard = makeCertificate({"ignored"}, "DNS:*.w.example");
    EXPECT_TRUE(qvOpenSSL::certificateMatchesHost(theWildcard.get(), "api.w.example"));
    EXPECT_FALSE(qvOpenSSL::certificateMatchesHost(theWildcard.get(), "w.example"));
}

TEST(qvOpenSSL, ErrorTextsAndQueue) {
    EXPECT_EQ(qvOpenSSL::errorText(0, false), "");
    EXPECT_EQ(qvOpenSSL::errorText(0, true), "");
    const unsigned long theUnknown = ERR_PACK(ERR_LIB_USER, 0, 4000);
    EXPECT_TRUE(std::regex_match(qvOpenSSL::errorText(theUnknown, false), std::regex(R"(\[-?\d+\] unknown)")))
        << qvOpenSSL::errorText(theUnknown, false);

    // The reason texts of the TLS library are there once it has been initialised.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
    ERR_clear_error();
    EXPECT_EQ(qvOpenSSL::lastErrorText(), "");
    ERR_raise(ERR_LIB_SSL, SSL_R_NO_CIPHER_MATCH);
    EXPECT_NE(qvOpenSSL::lastErrorText().find("no cipher match"), std::string::npos);
    EXPECT_EQ(ERR_peek_error(), 0u);

    const LogScope theScope;
    ERR_raise(ERR_LIB_SSL, SSL_R_NO_CIPHER_MATCH);
    qvOpenSSL::logErrors();
    EXPECT_TRUE(theScope->contains("SSL error: \""));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(qvOpenSSL, Base64) {
    EXPECT_EQ(qvOpenSSL::base64Encode("ab", false), "YWI=");
    EXPECT_EQ(qvOpenSSL::base64Encode("ab", true), "YWI");
    EXPECT_EQ(qvOpenSSL::base64Encode("a", true), "YQ");
    EXPECT_EQ(qvOpenSSL::base64Encode("", false), "");

    EXPECT_EQ(qvOpenSSL::base64Decode("YW\r\nI= "), "ab");
    EXPECT_EQ(qvOpenSSL::base64Decode("YQ=="), "a");
    EXPECT_EQ(qvOpenSSL::base64Decode("YWJj"), "abc");
    // Zero bytes that are data survive; only the padding is dropped.
    const std::string theZeros("a\0\0", 3);
    EXPECT_EQ(qvOpenSSL::base64Decode(qvOpenSSL::base64Encode(theZeros, false)), theZeros);
    const std::string theZero("ab\0\0", 4);
    EXPECT_EQ(qvOpenSSL::base64Decode(qvOpenSSL::base64Encode(theZero, false)), theZero);
    EXPECT_EQ(qvOpenSSL::filterBase64("a b\n+/=*-"), "ab+/=");
    EXPECT_NE(failureText([] { qvOpenSSL::base64Decode("YWJ"); }, 272).find("Base64 decode failed"), std::string::npos);
}

TEST(qvOpenSSL, FindCABundleTakesTheFirstNonEmptyFile) {
    const qvtest::TempDir theDir;
    std::vector<std::string> theCandidates;
    for (int i = 1; i <= 6; ++i) theCandidates.push_back(theDir.file("bundle" + std::to_string(i) + ".pem"));
    EXPECT_FALSE(qvOpenSSL::findCABundle(theCandidates).has_value());

    qvtest::writeFile(theCandidates[5], "certificates");
    qvtest::writeFile(theCandidates[3], "certificates");
    qvtest::writeFile(theCandidates[1], "");  // an empty file is no bundle
    std::filesystem::create_directory(theCandidates[0]);
    const auto theFound = qvOpenSSL::findCABundle(theCandidates);
    ASSERT_TRUE(theFound.has_value());
    EXPECT_EQ(*theFound, theCandidates[3]);
    EXPECT_EQ(qvOpenSSL::caBundleCandidates().front(), "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(qvOpenSSL::caBundleCandidates().size(), 6u);
}

TEST(qvOpenSSL, CipherDescriptionNeedsAnSSLObject) {
    const qvOpenSSL::ConnectionBIO thePlain = qvOpenSSL::makeConnectionBIO(BIO_new(BIO_s_mem()));
    EXPECT_NE(failureText([&] { qvOpenSSL::cipherDescription(thePlain); }, 272)
                  .find("The network endpoint is not ready for TLS"),
              std::string::npos);
    EXPECT_NE(failureText([] { qvOpenSSL::getSSL(qvOpenSSL::ConnectionBIO()); }, 272).size(), 0u);

    const std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> theContext(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    const qvOpenSSL::ConnectionBIO theSSL = qvOpenSSL::makeConnectionBIO(BIO_new_ssl(theContext.get(), 1));
    EXPECT_NE(qvOpenSSL::getSSL(theSSL), nullptr);
    EXPECT_EQ(qvOpenSSL::cipherDescription(theSSL), "");
}

TEST(qvOpenSSL, PEMFormsRoundTrip) {
    const auto theCertificate = makeCertificate({"round.trip"}, "DNS:round.trip");
    const std::string thePEM = qvOpenSSL::certificateToPEM(theCertificate.get());
    EXPECT_EQ(thePEM.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    const auto theParsed = qvOpenSSL::certificateFromPEM(thePEM);
    EXPECT_EQ(X509_cmp(theParsed.get(), theCertificate.get()), 0);
    EXPECT_NE(qvOpenSSL::certificateToText(theParsed.get()).find("DNS:round.trip"), std::string::npos);
    EXPECT_EQ(qvOpenSSL::nameToText(X509_get_subject_name(theParsed.get())), "CN = round.trip");

    const std::string theKeyPEM = qvOpenSSL::privateKeyToPEM(sharedKey());
    EXPECT_NE(theKeyPEM.find("PRIVATE KEY-----"), std::string::npos);
    const auto theKey = qvOpenSSL::privateKeyFromPEM(qvOpenSSL::privateKeyToPKCS8PEM(sharedKey()));
    EXPECT_EQ(EVP_PKEY_eq(theKey.get(), sharedKey()), 1);
    const auto thePublic = qvOpenSSL::certificatePublicKey(theParsed.get());
    EXPECT_EQ(EVP_PKEY_eq(thePublic.get(), sharedKey()), 1);

    EXPECT_NE(failureText([] { qvOpenSSL::certificateFromPEM("not a certificate"); }, 272)
                  .find("Failed to parse PEM-formatted X509 certificate"),
              std::string::npos);
    EXPECT_NE(failureText([] { qvOpenSSL::privateKeyFromPEM(""); }, 272).find("Failed to"), std::string::npos);
    ERR_clear_error();
}

TEST(qvOpenSSL, CertificateRequests) {
    auto theRequest = qvOpenSSL::newRequest();
    qvOpenSSL::setRequestSubject(theRequest.get(), {{"O", "Velmora"}, {"CN", "agent.example"}});
    qvOpenSSL::setRequestPublicKey(theRequest.get(), sharedKey());
    qvOpenSSL::addRequestExtension(theRequest.get(), NID_subject_alt_name, "DNS:agent.example");
    qvOpenSSL::signRequest(theRequest.get(), sharedKey(), EVP_sha256());

    const qvOpenSSL::MemoryBIO theBio(BIO_new(BIO_s_mem()));
    ASSERT_EQ(PEM_write_bio_X509_REQ(theBio.get(), theRequest.get()), 1);
    char* theData = nullptr;
    const long theLength = BIO_get_mem_data(theBio.get(), &theData);
    const auto theParsed = qvOpenSSL::requestFromPEM(std::string(theData, static_cast<std::size_t>(theLength)));
    EXPECT_EQ(qvOpenSSL::nameToText(X509_REQ_get_subject_name(theParsed.get())), "O = Velmora, CN = agent.example");
    EXPECT_EQ(EVP_PKEY_eq(qvOpenSSL::requestPublicKey(theParsed.get()).get(), sharedKey()), 1);
    EXPECT_EQ(X509_REQ_verify(theParsed.get(), sharedKey()), 1);
    STACK_OF(X509_EXTENSION)* theExtensions = X509_REQ_get_extensions(theParsed.get());
    ASSERT_NE(theExtensions, nullptr);
    EXPECT_EQ(sk_X509_EXTENSION_num(theExtensions), 1);
    sk_X509_EXTENSION_pop_free(theExtensions, X509_EXTENSION_free);

    EXPECT_EQ(failureText([&] { qvOpenSSL::addRequestExtension(theRequest.get(), NID_subject_alt_name, "bogus"); }, 272),
              "Failed to create extension with NID 85: bogus.");
    EXPECT_NE(failureText([] { qvOpenSSL::requestFromPEM("-----BEGIN CERTIFICATE REQUEST-----\n"); }, 272)
                  .find("Failed to parse PEM-formatted X509 request"),
              std::string::npos);
    ERR_clear_error();
}

TEST(qvOpenSSL, RandomSerialHasSixtyFourBits) {
    const auto theSerial = qvOpenSSL::randomSerial();
    const std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> theNumber(ASN1_INTEGER_to_BN(theSerial.get(), nullptr), BN_free);
    EXPECT_EQ(BN_num_bits(theNumber.get()), 64);
}

}  // namespace
