#include "foundation/qvEncoding.h"
#include "foundation/qvRandom.h"

#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

namespace {

std::string randomBytes(std::size_t inLength, std::uint32_t inSeed) {
    std::mt19937 theEngine(inSeed);
    std::string theBytes(inLength, '\0');
    for (char& c : theBytes) c = static_cast<char>(theEngine() & 0xFF);
    return theBytes;
}

TEST(qvEncodingTest, Base64AndHexAgainstCoreutilsAndXxd) {
    qvtest::TempDir theDir;
    const std::string theFile = theDir.file("data");
    for (std::size_t theLength : {0u, 1u, 2u, 3u, 4u, 5u, 54u, 55u, 56u, 57u, 100u, 1000u}) {
        const std::string theData = randomBytes(theLength, static_cast<std::uint32_t>(theLength) + 1);
        qvtest::writeFile(theFile, theData);
        const std::string theBase64 = qvtest::runCommand("base64 -w0 '" + theFile + "'");
        EXPECT_EQ(qv::crypto::base64Encode(theData), theBase64) << theLength;
        std::string theUnpadded = theBase64;
        while (!theUnpadded.empty() && theUnpadded.back() == '=') theUnpadded.pop_back();
        EXPECT_EQ(qv::crypto::base64Encode(theData.data(), theData.size(), true), theUnpadded) << theLength;
        // Wrapped at 76 as the tool writes it by default: line breaks are skipped.
        EXPECT_EQ(qv::crypto::base64Decode(qvtest::runCommand("base64 '" + theFile + "'")), theData) << theLength;
        EXPECT_EQ(qv::crypto::base64Decode(theUnpadded), theData) << theLength;

        const std::string theHex = qvtest::runCommand("xxd -p '" + theFile + "' | tr -d '\\n'");
        EXPECT_EQ(qv::crypto::hexEncode(theData), theHex) << theLength;
        EXPECT_EQ(qv::crypto::hexDecode(qvtest::runCommand("xxd -p -u '" + theFile + "'")), theData) << theLength;
    }
}

TEST(qvEncodingTest, Base64EdgeCases) {
    EXPECT_EQ(qv::crypto::base64Encode("\x01", 1, false), "AQ==");
    EXPECT_EQ(qv::crypto::base64Encode("\x01", 1, true), "AQ");
    EXPECT_EQ(qv::crypto::base64Encode("abc", 3, false), "YWJj");
    EXPECT_EQ(qv::crypto::base64Encode("abc", 3, true), "YWJj");
    const std::string theLong = qv::crypto::base64Encode(std::string(100, 'x'));
    EXPECT_EQ(theLong.size(), 136u);
    EXPECT_EQ(theLong.find('\n'), std::string::npos);

    EXPECT_EQ(qv::crypto::base64Decode("$YW Jj\r\n"), "abc");
    EXPECT_EQ(qv::crypto::base64Decode("===="), "");
    EXPECT_EQ(qv::crypto::base64Decode(""), "");
    EXPECT_EQ(qv::crypto::base64Decode("Y"), "");   // six bits make no byte
    EXPECT_EQ(qv::crypto::base64Decode("YW"), "a");
    EXPECT_EQ(qv::crypto::base64Decode("-_"), "");  // the URL-safe letters are not in the alphabet
}

TEST(qvEncodingTest, HexEdgeCases) {
    EXPECT_EQ(qv::crypto::hexEncode(std::string("\x00\xab", 2)), "00ab");
    EXPECT_EQ(qv::crypto::hexEncode("", 0), "");
    EXPECT_EQ(qv::crypto::hexDecode("0g1", 3), "\x01");
    EXPECT_EQ(qv::crypto::hexDecode("ABC", 3), "\xab");
    EXPECT_EQ(qv::crypto::hexDecode("de:AD be:ef"), "\xde\xad\xbe\xef");
    EXPECT_EQ(qv::crypto::hexDecode("zz"), "");
}

TEST(qvEncodingTest, RandomText) {
    EXPECT_EQ(qv::crypto::rand_string(0), "");
    for (std::size_t theLength : {1u, 5u, 64u, 301u}) {
        const std::string theText = qv::crypto::rand_string(theLength);
        EXPECT_EQ(theText.size(), theLength);
        EXPECT_EQ(theText.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << theText;
    }
    EXPECT_NE(qv::crypto::rand_string(32), qv::crypto::rand_string(32));
}

TEST(qvRandomTest, ReferenceSequences) {
    // Seeding by one word is the generator the standard library names mt19937.
    qvRandom theOurs(5489u);
    std::mt19937 theReference(5489u);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(theOurs.next(), theReference()) << i;
    qvRandom theSeeded(20240307u);
    std::mt19937 theOther(20240307u);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(theSeeded.next(), theOther()) << i;

    // Seeding by an array: Python's generator seeds its MT19937 by array from the words of an integer.
    const std::uint32_t theKeys[4] = {0x123, 0x234, 0x345, 0x456};
    qvRandom theByArray(theKeys, 4);
    std::ostringstream theCommand;
    theCommand << qvtest::systemPython()
               << " -c 'import random; random.seed(0x456<<96|0x345<<64|0x234<<32|0x123); "
                  "print(\" \".join(str(random.getrandbits(32)) for _ in range(1300)))'";
    std::istringstream theExpected(qvtest::runCommand(theCommand.str()));
    int theCount = 0;
    for (std::uint32_t theValue; theExpected >> theValue; ++theCount) {
        ASSERT_EQ(theByArray.next(), theValue) << theCount;
    }
    EXPECT_EQ(theCount, 1300);
}

TEST(qvRandomTest, DefaultGeneratorsDiffer) {
    qvRandom theFirst;
    qvRandom theSecond;
    std::vector<std::uint32_t> a, b;
    for (int i = 0; i < 8; ++i) {
        a.push_back(theFirst.next());
        b.push_back(theSecond.next());
    }
    EXPECT_NE(a, b);
}

TEST(qvRandomTest, DerivedDraws) {
    qvRandom theRandom(7u);
    EXPECT_EQ(theRandom.randomString(0), "");
    std::set<char> theSeen;
    for (int i = 0; i < 200; ++i) {
        const std::string theText = theRandom.randomString(6);
        ASSERT_EQ(theText.size(), 6u);
        EXPECT_EQ(theText.find_first_of("wW"), std::string::npos);
        theSeen.insert(theText.begin(), theText.end());
    }
    EXPECT_EQ(theSeen.size(), 60u);

    // nextUnit and exponential follow the outputs exactly.
    qvRandom theUnit(5489u);
    std::mt19937 theReference(5489u);
    for (int i = 0; i < 100; ++i) {
        const double theValue = theUnit.nextUnit();
        EXPECT_DOUBLE_EQ(theValue, theReference() / 4294967295.0);
        EXPECT_GE(theValue, 0.0);
        EXPECT_LE(theValue, 1.0);
    }
    qvRandom theExp(11u);
    std::mt19937 theExpReference(11u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_DOUBLE_EQ(theExp.exponential(2.0), -std::log(theExpReference() / 4294967295.0) / 2.0);
    }

    const std::string theSystem = qvRandom::systemRandomString(500);
    EXPECT_EQ(theSystem.size(), 500u);
    EXPECT_EQ(theSystem.find_first_not_of(qvRandom::kAlphabet), std::string::npos);
}

TEST(qvRandomTest, CLibraryDraws) {
    reseedRandom();
    for (int i = 0; i < 200; ++i) {
        EXPECT_LT(randomBelow(7), 7u);
        const std::uint32_t theValue = randomBetween(10, 20);
        EXPECT_GE(theValue, 10u);
        EXPECT_LT(theValue, 20u);
        EXPECT_LT(random16Below(0x10005), 5u);  // only the low 16 bits of the limit count
        const std::uint32_t theSmall = random16Between(100, 110);
        EXPECT_GE(theSmall, 100u);
        EXPECT_LT(theSmall, 110u);
        EXPECT_GE(randomInt(), 0);
    }
}

}  // namespace
