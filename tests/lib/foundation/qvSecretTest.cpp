#include "foundation/qvSecret.h"

#include "foundation/qvEncoding.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using namespace qv::crypto;

// The key material is a build setting; the tests read it where the build keeps it.
std::string buildSetting(const std::string& inName) {
    std::ifstream theCache(std::string(QV_BINARY_DIR) + "/CMakeCache.txt");
    std::string theLine;
    const std::string theKey = inName + ":STRING=";
    while (std::getline(theCache, theLine))
        if (theLine.rfind(theKey, 0) == 0) return theLine.substr(theKey.size());
    throw std::runtime_error("no build setting " + inName);
}

std::string upper(std::string inText) {
    for (auto& theChar : inText) theChar = static_cast<char>(std::toupper(static_cast<unsigned char>(theChar)));
    return inText;
}

std::string lower(std::string inText) {
    for (auto& theChar : inText) theChar = static_cast<char>(std::tolower(static_cast<unsigned char>(theChar)));
    return inText;
}

std::string padded(std::string inSecret) {
    const std::size_t theLength = std::max<std::size_t>(9, (inSecret.size() + 2) / 3 * 3);
    inSecret.resize(theLength, '\0');
    return inSecret;
}

// AES-256-CFB through the openssl command-line tool, the independent oracle.
std::string opensslCfb(const qvtest::TempDir& inDir, const std::string& inInput, const std::string& inKey,
                       const std::string& inInitVector, bool inDecrypt) {
    qvtest::writeFile(inDir.file("in.bin"), inInput);
    int theStatus = -1;
    qvtest::runCommand("openssl enc -aes-256-cfb -nopad " + std::string(inDecrypt ? "-d" : "-e") + " -K " +
                           hexEncode(inKey) + " -iv " + hexEncode(inInitVector.substr(0, 16)) + " -in " +
                           inDir.file("in.bin") + " -out " + inDir.file("out.bin"),
                       &theStatus);
    EXPECT_EQ(theStatus, 0);
    return qvtest::readFile(inDir.file("out.bin"));
}

std::string opensslPbkdf2(const std::string& inSecret, const std::string& inSalt) {
    std::string theText = qvtest::runCommand("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexpass:" +
                                             hexEncode(inSecret) + " -kdfopt hexsalt:" + hexEncode(inSalt) +
                                             " -kdfopt iter:" + buildSetting("QV_SECRET_HASH_ITERATIONS") + " PBKDF2");
    std::string theHex;
    for (const char theChar : theText)
        if (std::isxdigit(static_cast<unsigned char>(theChar))) theHex.push_back(theChar);
    return hexDecode(theHex);
}

TEST(qvSecret, EnvelopeVersionsAndDecryptability) {
    const struct {
        const char* text;
        int version;
    } theCases[] = {
        {"", 0},         {"A1", 1},       {"$2", 0},      {"zz", 0},         {"$2$1$abc", 2}, {"$2x", 2},
        {"$3$1$abc", 3}, {"$3", 0},       {"$4$1$abc", 0}, {"0123456789abcdefABCDEF", 1}, {"12G4", 0},
        {"hello", 0},    {"a", 1},
    };
    for (const auto& theCase : theCases) EXPECT_EQ(getEnvelopeVersion(theCase.text), theCase.version) << theCase.text;
    EXPECT_EQ(getEnvelopeVersion(std::string("AB\0CD", 5)), 0);
    EXPECT_TRUE(isDecryptable(""));
    EXPECT_TRUE(isDecryptable("$2"));
    EXPECT_TRUE(isDecryptable("$3$1$abc"));
    EXPECT_FALSE(isDecryptable("$2$1$abc"));
}

TEST(qvSecret, KeyIsBuiltFromTheTablesAndTheKeyText) {
    const std::string theFirstTable = hexDecode(buildSetting("QV_SECRET_KEY_TABLE_1"));
    const std::string theSecondTable = hexDecode(buildSetting("QV_SECRET_KEY_TABLE_2"));
    std::string theExpected(32, '\0');
    for (int i = 0; i < 32; ++i) theExpected[i] = static_cast<char>(theFirstTable[i] ^ theSecondTable[i]);
    EXPECT_EQ(buildKey(""), theExpected);
    const std::string theLong(40, 'k');
    EXPECT_EQ(buildKey(theLong), buildKey(theLong.substr(0, 32)));
    EXPECT_NE(buildKey("k"), buildKey(""));
    EXPECT_EQ(buildKey("k")[0], static_cast<char>(theExpected[0] ^ 'k'));
    EXPECT_EQ(buildKey("k").substr(1), theExpected.substr(1));
}

TEST(qvSecret, ParseEnvelopeTable) {
    const auto envelopeOf = [](const std::string& inPayload) {
        return "$3$1$" + base64Encode(inPayload, true);
    };
    const struct {
        std::string text;
        bool valid;
        std::string head;
        std::string body;
    } theCases[] = {
        {"", false, "", ""},
        {"$", false, "", ""},
        {"$3$1$", false, "", ""},
        {"abc", false, "", ""},
        {envelopeOf(std::string("\x80xyz", 4)), false, "", ""},
        {envelopeOf(std::string("\x05xyz", 4)), false, "", ""},
        {envelopeOf(std::string("\x03xyz", 4)), true, "xyz", ""},
        {envelopeOf(std::string("\x00xyz", 4)), true, "", "xyz"},
        {envelopeOf(std::string("\x01xyz", 4)), true, "x", "yz"},
        // What lies between the first and the last "$" is not examined.
        {"$anything$" + base64Encode(std::string("\x01xy", 3), true), true, "x", "y"},
    };
    for (const auto& theCase : theCases) {
        const EnvelopeParts theParts = parseEnvelope(theCase.text);
        EXPECT_EQ(theParts.valid, theCase.valid) << theCase.text;
        EXPECT_EQ(theParts.head, theCase.head) << theCase.text;
        EXPECT_EQ(theParts.body, theCase.body) << theCase.text;
    }
    const std::string theWritten = writeEnvelope("$3$1$", std::string(32, 'h'), "body");
    EXPECT_EQ(theWritten.find('='), std::string::npos);
    const EnvelopeParts theParts = parseEnvelope(theWritten);
    EXPECT_TRUE(theParts.valid);
    EXPECT_EQ(theParts.head, std::string(32, 'h'));
    EXPECT_EQ(theParts.body, "body");
}

TEST(qvSecret, EnvelopesRoundTripWithFreshInitVectors) {
    EXPECT_EQ(encryptText("", "").size(), 61u);
    EXPECT_EQ(encryptText("0123456789", "").size(), 65u);
    EXPECT_EQ(encryptText("0123456789", "").rfind("$3$1$", 0), 0u);
    EXPECT_EQ(decryptText(encryptText("", ""), ""), "");

    const std::string theSecrets[] = {"p", "password", std::string("bin\x01\xff\x00z", 7), std::string(1000, 's'),
                                      "\xc3\xa9t\xc3\xa9"};
    for (const std::string& theSecret : theSecrets) {
        for (const std::string theKeyText : {"", "passphrase"}) {
            const std::string theFirst = encryptText(theSecret, theKeyText);
            const std::string theSecond = encryptText(theSecret, theKeyText);
            EXPECT_NE(theFirst, theSecond);
            EXPECT_EQ(decryptText(theFirst, theKeyText), theSecret);
            EXPECT_EQ(decryptText(theSecond, theKeyText), theSecret);
            EXPECT_NE(decryptText(theFirst, theKeyText + "x"), theSecret);
        }
    }
    // Trailing zero bytes cannot be told from the padding.
    EXPECT_EQ(decryptText(encryptText(std::string("ab\0\0", 4), ""), ""), "ab");
    // Every new value is an envelope, whatever mode is asked for.
    EXPECT_EQ(encrypt("secret", "", 1, "").rfind("$3$1$", 0), 0u);
}

TEST(qvSecret, EnvelopeAgreesWithOpensslAesCfb) {
    qvtest::TempDir theDir;
    const std::string theSecret = "top secret value";
    const std::string theInitVector = "0123456789abcdefFIELD-REST-IGNORED";
    const std::string theStored = encrypt(theSecret, "key", 3, theInitVector);
    const EnvelopeParts theParts = parseEnvelope(theStored);
    ASSERT_TRUE(theParts.valid);
    EXPECT_EQ(theParts.head, theInitVector);
    // Only the first 16 bytes of the field are the initialisation vector.
    EXPECT_EQ(theParts.body, opensslCfb(theDir, padded(theSecret), buildKey("key"), theInitVector, false));
    EXPECT_EQ(opensslCfb(theDir, theParts.body, buildKey("key"), theInitVector, true), padded(theSecret));

    const EnvelopeParts theRandom = parseEnvelope(encryptText(theSecret, ""));
    ASSERT_TRUE(theRandom.valid);
    EXPECT_EQ(theRandom.head.size(), 32u);
    EXPECT_EQ(opensslCfb(theDir, theRandom.body, buildKey(""), theRandom.head, true), padded(theSecret));
}

TEST(qvSecret, OlderHexadecimalFormIsReadAndVerified) {
    qvtest::TempDir theDir;
    const std::string theInitVector = hexDecode(buildSetting("QV_SECRET_LEGACY_IV"));
    const std::string theSecret = "legacy pass";
    const std::string theStored = upper(hexEncode(opensslCfb(theDir, padded(theSecret), buildKey(""), theInitVector, false)));
    EXPECT_EQ(getEnvelopeVersion(theStored), 1);
    EXPECT_EQ(decryptText(theStored, ""), theSecret);
    EXPECT_EQ(decryptText(lower(theStored), ""), theSecret);
    EXPECT_TRUE(verifySecret(theSecret, theStored));
    EXPECT_FALSE(verifySecret(theSecret, lower(theStored)));
    EXPECT_FALSE(verifySecret("legacy pasS", theStored));

    const std::string theEmpty = upper(hexEncode(opensslCfb(theDir, padded(""), buildKey(""), theInitVector, false)));
    EXPECT_EQ(theEmpty.size(), 18u);
    EXPECT_TRUE(verifySecret("", theEmpty));

    // Made with a key text: readable with that key, but never a match for verification.
    const std::string theKeyed = upper(hexEncode(opensslCfb(theDir, padded(theSecret), buildKey("k"), theInitVector, false)));
    EXPECT_EQ(decryptText(theKeyed, "k"), theSecret);
    EXPECT_FALSE(verifySecret(theSecret, theKeyed));
}

TEST(qvSecret, HashesVerifyAndAgreeWithOpensslPbkdf2) {
    const std::string theHash = hashSecret("s3cret");
    EXPECT_EQ(theHash.size(), 92u);
    EXPECT_EQ(theHash.rfind("$2$1$", 0), 0u);
    EXPECT_TRUE(verifySecret("s3cret", theHash));
    EXPECT_FALSE(verifySecret("s3creT", theHash));
    EXPECT_FALSE(verifySecret("", theHash));
    EXPECT_EQ(decryptText(theHash, ""), "");
    EXPECT_FALSE(isDecryptable(theHash));
    EXPECT_NE(hashSecret("s3cret"), theHash);

    // The derived bytes are PBKDF2-HMAC-SHA256 over the salt and the built-in suffix; the suffix
    // itself is not written out.
    const std::string theSalt = "fixed salt of the test";
    const EnvelopeParts theParts = parseEnvelope(hashSecret("pw\xff", theSalt));
    ASSERT_TRUE(theParts.valid);
    EXPECT_EQ(theParts.head, theSalt);
    EXPECT_EQ(theParts.body, opensslPbkdf2("pw\xff", theSalt + buildKey("")));

    EXPECT_FALSE(verifySecret("s3cret", theHash.substr(0, 5)));
    EXPECT_FALSE(verifySecret("s3cret", theHash.substr(0, 60)));
}

TEST(qvSecret, VerificationOfEnvelopesAndMalformedTexts) {
    const std::string theStored = encryptText("abc", "");
    EXPECT_TRUE(verifySecret("abc", theStored));
    EXPECT_FALSE(verifySecret("abd", theStored));
    EXPECT_FALSE(verifySecret("abc", encryptText("abc", "other key")));
    EXPECT_FALSE(verifySecret("abc", ""));
    EXPECT_FALSE(verifySecret("abc", "not a stored form"));
    EXPECT_FALSE(verifySecret("abc", "$3$1$"));

    // An initialisation-vector field shorter than the cipher's 16 bytes carries no secret.
    const EnvelopeParts theParts = parseEnvelope(theStored);
    const std::string theShort = writeEnvelope("$3$1$", theParts.head.substr(0, 15), theParts.body);
    EXPECT_EQ(decryptText(theShort, ""), "");
    EXPECT_FALSE(verifySecret("abc", theShort));
    EXPECT_EQ(encrypt("abc", "", 3, "only 8 b"), "");
    EXPECT_EQ(decryptText("$3$1$", ""), "");
    EXPECT_EQ(decryptText("hello", ""), "");
}

}  // namespace
