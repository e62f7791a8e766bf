#include "foundation/qvIPAddress.h"

#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(qvIPAddress, TextReader) {
    const struct {
        std::string itsText;
        const char* itsAddress;  // null: the text fails
    } kCases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"255.255.255.255", "255.255.255.255"},
        {"0.0.0.0", "0.0.0.0"},
        {"0.10.0.1", "0.10.0.1"},
        {"199.249.250.255", "199.249.250.255"},
        {"4.3.2.1.in-addr.arpa.", "1.2.3.4"},
        {"4.3.2.1.IN-ADDR.ARPA.", "1.2.3.4"},
        {"20.1.168.192.In-Addr.Arpa.", "192.168.1.20"},
        {"256.1.1.1", nullptr},
        {"1.2.3.256", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.", nullptr},
        {"1..2.3", nullptr},
        {"1.2.3.4 ", nullptr},
        {" 1.2.3.4", nullptr},
        {"", nullptr},
        {"01.2.3.4", nullptr},
        {"00.1.1.1", nullptr},
        {"10.0.0.001", nullptr},
        {"1.2.3.012", nullptr},
        {"4.3.2.1.in-addr.arpa", nullptr},
        {"3.2.1.in-addr.arpa.", nullptr},
        {"5.4.3.2.1.in-addr.arpa.", nullptr},
        {"4.3.2.1.in-addr.arpa.5", nullptr},
        {"1-2.3.4", nullptr},
        {"1.2.3.4x", nullptr},
        {std::string("1.2.3.4\0", 8), nullptr},
        {"::1", nullptr},
    };
    for (const auto& theCase : kCases) {
        qvIPAddress theAddress(9, 9, 9, 9);
        const bool theResult =
            theAddress.setFromText(theCase.itsText.data(), static_cast<unsigned>(theCase.itsText.size()));
        EXPECT_EQ(theResult, theCase.itsAddress != nullptr) << theCase.itsText;
        EXPECT_EQ(theAddress.toString(), theCase.itsAddress ? theCase.itsAddress : "0.0.0.0") << theCase.itsText;
    }
    // The NUL-terminated and string forms.
    EXPECT_EQ(qvIPAddress("10.1.2.3").toString(), "10.1.2.3");
    EXPECT_EQ(qvIPAddress(std::string("10.1.2.3")).getOctet(1), 10);
    qvIPAddress theAddress;
    // A null pointer is a failed read here, whereas the IPv6 reader takes null as the zero address
    // and reports success.
    EXPECT_FALSE(theAddress.setFromText(static_cast<const char*>(nullptr)));
}

TEST(qvIPAddress, ValueOctetsAndOrder) {
    const qvIPAddress theAddress(10, 1, 2, 3);
    EXPECT_EQ(theAddress.getOctet(1), 10);
    EXPECT_EQ(theAddress.getOctet(4), 3);
    // Network byte order: the first octet lies lowest in memory.
    const unsigned char* theBytes = reinterpret_cast<const unsigned char*>(&theAddress);
    EXPECT_EQ(theBytes[0], 10);
    EXPECT_EQ(theBytes[3], 3);
    // The host-order number carries the first octet in its highest byte on any machine: 10, 1, 2,
    // 3 become 0A, 01, 02, 03.
    EXPECT_EQ(theAddress.toHostOrder(), 0x0A010203u);

    qvIPAddress theChanged(theAddress);
    theChanged.setOctet(2, 0x1FF);  // only the low 8 bits
    EXPECT_EQ(theChanged.toString(), "10.255.2.3");

    // Ordering goes octet by octet from the left, so the third octet decides. Comparing the raw
    // memory as a little-endian integer would turn this pair round, since 255 would land in the
    // top byte.
    EXPECT_LT(qvIPAddress(10, 0, 0, 255), qvIPAddress(10, 0, 1, 0));
    EXPECT_EQ(qvIPAddress::compare(qvIPAddress(10, 0, 1, 0), qvIPAddress(10, 0, 0, 255)), 1);
    EXPECT_EQ(qvIPAddress::compare(theAddress, theAddress), 0);
    // The constructor keeps the low 8 bits of an octet as setOctet does: 300 - 256 = 44.
    EXPECT_EQ(qvIPAddress(300, 1, 2, 3).toString(), "44.1.2.3");

    // Octets are numbered from 1 to 4, so 0 and 5 are the nearest bad positions. Reading and
    // writing must both refuse them.
    for (int theBad : {0, 5, -1}) {
        try {
            (void)theAddress.getOctet(theBad);
            ADD_FAILURE() << theBad;
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), 261);
        }
        EXPECT_THROW(theChanged.setOctet(theBad, 1), qvException);
    }
    // The refused writes changed nothing; the 255 comes from the earlier setOctet.
    EXPECT_EQ(theChanged.toString(), "10.255.2.3");
}

TEST(qvIPAddress, TextForms) {
    const qvIPAddress theAddress(192, 168, 1, 20);
    EXPECT_EQ(theAddress.getArpaFormat(), "20.1.168.192.in-addr.arpa.");
    // The zone form leaves out the last octet, 20, and so names the /24 block that holds the
    // address.
    EXPECT_EQ(theAddress.getArpaZoneFormat(), "1.168.192.in-addr.arpa.");
    // The 32 digits are the IPv4-mapped IPv6 form: ten zero bytes, ffff, then the four octets,
    // here 0a 00 00 01.
    EXPECT_EQ(qvIPAddress(10, 0, 0, 1).toQuotedHex(), "'00000000000000000000ffff0a000001'");
    std::ostringstream theStream;
    qvIPAddress(255, 255, 255, 255).writeQuotedHex(theStream);
    EXPECT_EQ(theStream.str(), "'00000000000000000000ffffffffffff'");
    // The longest texts fit the documented buffers.
    char theText[16];
    // Sizes include the terminating NUL. The longest address takes 15 characters, and the reverse
    // suffix adds 14, which makes 29 + 1 = 30.
    char theName[30];
    EXPECT_STREQ(qvIPAddress(255, 255, 255, 255).toText(theText), "255.255.255.255");
    EXPECT_STREQ(qvIPAddress(255, 255, 255, 255).arpaFormat(theName), "255.255.255.255.in-addr.arpa.");
    // A reverse name reads back as its address.
    EXPECT_EQ(qvIPAddress(theAddress.getArpaFormat()), theAddress);
}

TEST(qvIPAddress, PrefixesAndMasks) {
    const qvIPAddress theAddress(10, 1, 2, 3);
    EXPECT_EQ(theAddress.firstAddressOfPrefix(24).toString(), "10.1.2.0");
    EXPECT_EQ(theAddress.lastAddressOfPrefix(24).toString(), "10.1.2.255");
    // Length 0 keeps no address bits. It is an edge case because shifting a 32-bit value by 32 is
    // undefined in C++.
    EXPECT_EQ(theAddress.firstAddressOfPrefix(0).toString(), "0.0.0.0");
    EXPECT_EQ(theAddress.lastAddressOfPrefix(0).toString(), "255.255.255.255");
    // A length above 32 acts like 32, so the block is the address itself.
    EXPECT_EQ(theAddress.firstAddressOfPrefix(33), theAddress);
    EXPECT_EQ(theAddress.lastAddressOfPrefix(33), theAddress);
    EXPECT_EQ(theAddress.lastAddressOfPrefix(31).toString(), "10.1.2.3");
    EXPECT_EQ(theAddress.firstAddressOfPrefix(31).toString(), "10.1.2.2");

    EXPECT_EQ(qvIPAddress::prefixLengthToMask(0).toString(), "0.0.0.0");
    EXPECT_EQ(qvIPAddress::prefixLengthToMask(1).toString(), "128.0.0.0");
    // 20 = 8 + 8 + 4, and four leading bits in the third octet make 240.
    EXPECT_EQ(qvIPAddress::prefixLengthToMask(20).toString(), "255.255.240.0");
    EXPECT_EQ(qvIPAddress::prefixLengthToMask(32).toString(), "255.255.255.255");
    EXPECT_EQ(qvIPAddress::prefixLengthToMask(40).toString(), "255.255.255.255");

    const struct {
        const char* itsMask;
        unsigned itsLength;
    } kMasks[] = {{"255.255.255.0", 24}, {"128.0.0.0", 1}, {"0.0.0.0", 0}, {"0.0.0.1", 32}, {"255.255.0.255", 32}};
    for (const auto& theCase : kMasks)
        EXPECT_EQ(qvIPAddress(theCase.itsMask).maskToPrefixLength(), theCase.itsLength) << theCase.itsMask;

    const struct {
        const char* itsStart;
        const char* itsEnd;
        unsigned itsLength;
    } kBlocks[] = {
        {"10.0.0.0", "10.0.0.255", 24}, {"10.0.0.4", "10.0.0.4", 32},   {"10.0.0.0", "10.0.0.1", 31},
        {"10.0.0.1", "10.0.0.2", 33},   {"10.0.0.0", "10.0.2.255", 33}, {"0.0.0.0", "255.255.255.255", 0},
        {"10.0.0.2", "10.0.0.1", 33},   {"10.0.0.1", "10.0.0.0", 33},   {"128.0.0.0", "255.255.255.255", 1},
    };
    for (const auto& theCase : kBlocks)
        EXPECT_EQ(qvIPAddress::getCIDRPrefixLength(qvIPAddress(theCase.itsStart), qvIPAddress(theCase.itsEnd)),
                  theCase.itsLength)
            << theCase.itsStart << " " << theCase.itsEnd;
}

TEST(qvIPAddress, Ranges) {
    const qvIPAddress a("10.0.0.0"), b("10.0.0.9"), c("10.0.0.10"), d("10.0.0.20");
    EXPECT_TRUE(qvIPAddress::rangesOverlap(a, c, c, d));   // a shared end point
    EXPECT_FALSE(qvIPAddress::rangesOverlap(a, b, c, d));
    EXPECT_TRUE(qvIPAddress::rangesOverlap(c, d, a, d));   // one inside the other
    EXPECT_TRUE(qvIPAddress::rangeContains(a, d, b, c));
    EXPECT_FALSE(qvIPAddress::rangeContains(b, d, a, c));

    const struct {
        const char* itsText;
        bool itsAllowRange;
        const char* itsFirst;  // null: fails
        const char* itsLast;
    } kCases[] = {
        {"10.0.0.5 - 10.0.0.9", true, "10.0.0.5", "10.0.0.9"},
        {"10.0.0.5-10.0.0.9", true, "10.0.0.5", "10.0.0.9"},
        {"10.0.0.5 - 10.0.0.9", false, nullptr, nullptr},
        {"10.0.0.9-10.0.0.5", true, nullptr, nullptr},
        {"0.0.0.0-10.0.0.1", true, "0.0.0.0", "10.0.0.1"},
        {"x-10.0.0.1", true, nullptr, nullptr},
        {"10.1.2.3/24", false, "10.1.2.0", "10.1.2.255"},
        {" 10.1.2.3 / 24 ", false, "10.1.2.0", "10.1.2.255"},
        {"10/8", false, "10.0.0.0", "10.255.255.255"},
        {"192.168.1/24", false, "192.168.1.0", "192.168.1.255"},
        {"10", false, nullptr, nullptr},
        {"10.0.0.0/33", false, nullptr, nullptr},
        {"10.0.0.0/x", false, nullptr, nullptr},
        {"0.0.0.0/0", false, "0.0.0.0", "255.255.255.255"},
        {"10.0.0.7", false, "10.0.0.7", "10.0.0.7"},
        {"10.0.0.7/32", false, "10.0.0.7", "10.0.0.7"},
        {"0.0.0.0", false, "0.0.0.0", "0.0.0.0"},
        {"4.3.2.1.in-addr.arpa.", true, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (const auto& theCase : kCases) {
        // Two different start values make it visible if a failed parse writes either output or
        // mixes them up.
        qvIPAddress theFirst(1, 1, 1, 1), theLast(2, 2, 2, 2);
        const bool theResult = qvIPAddress::parseRange(theCase.itsText, theFirst, theLast, theCase.itsAllowRange);
        EXPECT_EQ(theResult, theCase.itsFirst != nullptr) << theCase.itsText;
        EXPECT_EQ(theFirst.toString(), theCase.itsFirst ? theCase.itsFirst : "1.1.1.1") << theCase.itsText;
        EXPECT_EQ(theLast.toString(), theCase.itsLast ? theCase.itsLast : "2.2.2.2") << theCase.itsText;
    }
}

}  // namespace
