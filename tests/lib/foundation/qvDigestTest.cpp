#include "foundation/qvDigest.h"

#include "foundation/qvException.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qv::crypto::Digest;
using qv::crypto::Hmac;

std::string hexOf(const std::vector<std::uint8_t>& inBytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string theText;
    for (const auto theByte : inBytes) {
        theText.push_back(kDigits[theByte >> 4]);
        theText.push_back(kDigits[theByte & 15]);
    }
    return theText;
}

std::string lower(std::string inText) {
    for (auto& theChar : inText) theChar = static_cast<char>(std::tolower(static_cast<unsigned char>(theChar)));
    return inText;
}

std::string hmacHex(int inAlgorithm, const std::string& inKey, const std::string& inData) {
    Hmac theHmac(inAlgorithm, inKey.data(), inKey.size());
    theHmac.update(inData.data(), inData.size());
    return hexOf(theHmac.final());
}

TEST(qvDigest, OneCallTextsMatchPublishedValues) {
    EXPECT_EQ(qv::crypto::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(qv::crypto::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(qv::crypto::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(qv::crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(qvDigest, AgreesWithOpensslDgstOnBinaryData) {
    qvtest::TempDir theDir;
    std::string theData;
    for (int i = 0; i < 100000; ++i) theData.push_back(static_cast<char>((i * 7919) & 0xFF));
    const std::string thePath = theDir.file("data.bin");
    qvtest::writeFile(thePath, theData);
    const struct {
        int algorithm;
        const char* option;
        std::size_t size;
    } theCases[] = {{Digest::kMD5, "-md5", 16}, {Digest::kSHA256, "-sha256", 32}};
    for (const auto& theCase : theCases) {
        Digest theDigest(theCase.algorithm);
        EXPECT_EQ(theDigest.size(), theCase.size);
        // Fed in uneven pieces: the split must not matter.
        theDigest.update(theData.data(), 1);
        theDigest.update(theData.data() + 1, 4095);
        theDigest.update(theData.data() + 4096, theData.size() - 4096);
        const auto theBytes = theDigest.final();
        EXPECT_EQ(theBytes.size(), theCase.size);
        const std::string theExpected =
            qvtest::runCommand(std::string("openssl dgst ") + theCase.option + " -r " + thePath).substr(0, 2 * theCase.size);
        EXPECT_EQ(hexOf(theBytes), theExpected) << theCase.option;
    }
}

TEST(qvDigest, UnknownAlgorithmNumbersAreRefused) {
    // 2 is SHA-256 for Hmac but means nothing for Digest.
    try {
        Digest theDigest(2);
        FAIL() << "Digest(2) constructed";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 272);
        EXPECT_STREQ(theError.what(), "Unsupported hash algorithm.");
    }
    EXPECT_THROW(Digest(-1), qvException);
    try {
        Hmac theHmac(5, "k", 1);
        FAIL() << "Hmac(5) constructed";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 272);
        EXPECT_STREQ(theError.what(), "Unsupported HMAC algorithm.");
    }
}

// RFC 2202 (MD5, SHA-1) and RFC 4231 (SHA-2) test vectors.
TEST(qvDigest, HmacMatchesRfcVectors) {
    const std::string k0b16(16, '\x0b'), k0b20(20, '\x0b'), kaa80(80, '\xaa'), kaa131(131, '\xaa');
    const std::string theLargeKeyText = "Test Using Larger Than Block-Size Key - Hash Key First";
    const struct {
        int algorithm;
        std::string key;
        std::string data;
        const char* mac;
    } theCases[] = {
        {Hmac::kMD5, k0b16, "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {Hmac::kMD5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {Hmac::kMD5, kaa80, theLargeKeyText, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {Hmac::kSHA1, k0b20, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {Hmac::kSHA1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Hmac::kSHA1, kaa80, theLargeKeyText, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Hmac::kSHA256, k0b20, "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Hmac::kSHA256, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Hmac::kSHA256, kaa131, theLargeKeyText, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Hmac::kSHA384, k0b20, "Hi There",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {Hmac::kSHA384, "Jefe", "what do ya want for nothing?",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {Hmac::kSHA512, k0b20, "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {Hmac::kSHA512, "Jefe", "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
    };
    const std::size_t kSizes[] = {16, 20, 32, 48, 64};
    for (const auto& theCase : theCases) {
        Hmac theHmac(theCase.algorithm, theCase.key.data(), theCase.key.size());
        EXPECT_EQ(theHmac.size(), kSizes[theCase.algorithm]);
        theHmac.update(theCase.data.data(), theCase.data.size());
        const auto theMac = theHmac.final();
        EXPECT_EQ(theMac.size(), kSizes[theCase.algorithm]);
        EXPECT_EQ(hexOf(theMac), theCase.mac) << "algorithm " << theCase.algorithm << " key length " << theCase.key.size();
    }
}

TEST(qvDigest, HmacInPiecesEqualsOneCallAndOpensslMac) {
    qvtest::TempDir theDir;
    std::string theData;
    for (int i = 0; i < 5000; ++i) theData.push_back(static_cast<char>(i % 251));
    qvtest::writeFile(theDir.file("data.bin"), theData);
    const std::string theKey = "\x01\x02secret\xff";
    const char* kNames[] = {"MD5", "SHA1", "SHA256", "SHA384", "SHA512"};
    for (int theAlgorithm = 0; theAlgorithm <= 4; ++theAlgorithm) {
        Hmac thePieces(theAlgorithm, theKey.data(), theKey.size());
        for (std::size_t theOffset = 0; theOffset < theData.size(); theOffset += 333)
            thePieces.update(theData.data() + theOffset, std::min<std::size_t>(333, theData.size() - theOffset));
        const std::string theWhole = hmacHex(theAlgorithm, theKey, theData);
        EXPECT_EQ(hexOf(thePieces.final()), theWhole);
        const std::string theCommand = std::string("openssl mac -digest ") + kNames[theAlgorithm] +
                                       " -macopt hexkey:0102736563726574ff -in " + theDir.file("data.bin") + " HMAC";
        std::string theExpected = lower(qvtest::runCommand(theCommand));
        while (!theExpected.empty() && std::isspace(static_cast<unsigned char>(theExpected.back()))) theExpected.pop_back();
        EXPECT_EQ(theWhole, theExpected) << kNames[theAlgorithm];
    }
    // An empty key is a valid HMAC key.
    EXPECT_EQ(hmacHex(Hmac::kSHA256, "", ""), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

}  // namespace
