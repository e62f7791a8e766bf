#include "dhcp/qvReservationIdentifier.h"
#include "dhcpTestRecords.h"

#include <gtest/gtest.h>

using Id = qvReservationIdentifier;
using namespace dhcptest;

namespace {

// "" when accepted, else the text of the 5376 error as thrown (the message adds its full stop
// only when it is shown).
std::string refusal(const std::string& inText, std::int32_t inKind) {
    try {
        Id theId(inText, inKind, true);
    } catch (const qv::ex::InvalidReservationIdentifier& e) {
        EXPECT_EQ(e.getCode(), 5376);
        return e.errorMessage.rawText();
    }
    return "";
}

}  // namespace

TEST(qvReservationIdentifier, DUIDTextsAndIAIDs) {
    struct Case {
        const char* text;
        const char* value;
        bool hasIAID;
        std::uint32_t iaid;
    };
    const Case kCases[] = {
        {"00:01:00:01\t12", "00:01:00:01", true, 12},
        {"00:01 a1:b2 7", "00:01a1:b2", true, 7},
        {"00:01 4294967297", "00:01", true, 1},
        {"00:01 12abc", "00:01", true, 12},
        {"00:01 +9", "00:01", true, 9},
        {"00:01 -5", "00:01", false, 0},
        {"00:01 abc", "00:01", false, 0},
        {"00:01 18446744073709551616", "00:01", false, 0},  // does not fit 64 bits
        {"  00:01:02  ", "  00:01:02  ", false, 0},         // one word keeps its text exactly
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const Id theId(c.text, Id::kDUID, false);
        EXPECT_EQ(theId.value(), c.value);
        EXPECT_EQ(theId.hasIAID(), c.hasIAID);
        EXPECT_EQ(theId.iaid(), c.iaid);
        EXPECT_EQ(theId.kind(), Id::kDUID);
    }
    EXPECT_EQ(Id("00:01:00:01\t12", Id::kDUID, false).toString(), "00:01:00:01\t12");
    EXPECT_EQ(refusal("00:01:00:01 -5", Id::kDUID), "The IAID is not valid.");
    EXPECT_EQ(refusal("00:01 abc", Id::kDUID), "The IAID is not valid.");
    EXPECT_EQ(refusal("", Id::kDUID), "Empty DUIDs are not allowed.");
    EXPECT_EQ(refusal(std::string(512, 'a'), Id::kDUID), "");
    EXPECT_EQ(refusal(std::string(513, 'a'), Id::kDUID), "DUID must not exceed 512 bytes");
    EXPECT_EQ(refusal(std::string(513, 'a') + " 4", Id::kDUID), "DUID must not exceed 512 bytes");

    const Id theGiven("00:01", 42);
    EXPECT_TRUE(theGiven.hasIAID());
    EXPECT_EQ(theGiven.toString(), "00:01\t42");
    EXPECT_THROW(Id("", 1u), qv::ex::InvalidReservationIdentifier);
    EXPECT_THROW(Id(std::string(513, 'b'), 1u), qv::ex::InvalidReservationIdentifier);
}

TEST(qvReservationIdentifier, MACNormalisationAndOtherKinds) {
    EXPECT_EQ(Id("aabb.ccdd.eeff", Id::kMAC, true).value(), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(Id("aa-bb-cc-dd-ee-ff", Id::kMAC, false).value(), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(refusal("aabbccddee", Id::kMAC), "The MAC address: \"aabbccddee\" is not valid.");
    EXPECT_EQ(Id("aabbccddee", Id::kMAC, false).value(), "aabbccddee");
    // Other kinds keep their text, even a MAC-like one.
    EXPECT_EQ(Id("aa-bb-cc-dd-ee-ff", Id::kClientID, true).value(), "aa-bb-cc-dd-ee-ff");
    EXPECT_EQ(Id("x 7", Id::kCircuitID, true).toString(), "x 7");

    const Id theDefault;
    EXPECT_EQ(theDefault.kind(), Id::kMAC);
    EXPECT_EQ(theDefault.value(), "");
    EXPECT_FALSE(theDefault.hasIAID());

    const Id theHardware = Id::fromHardwareAddress("0011.2233.4455");
    EXPECT_EQ(theHardware.kind(), Id::kMAC);
    EXPECT_EQ(theHardware.value(), "00:11:22:33:44:55");
    const Id theOther = Id::fromHardwareAddress("not a mac");
    EXPECT_EQ(theOther.kind(), Id::kGeneric);
    EXPECT_EQ(theOther.value(), "not a mac");
}

TEST(qvReservationIdentifier, KindTables) {
    EXPECT_STREQ(Id::typeKeyword(Id::kMAC), "mac");
    EXPECT_STREQ(Id::typeDisplayName(Id::kClientID), "Client-ID");
    EXPECT_STREQ(Id::typeKeyword(5), "generic");
    EXPECT_STREQ(Id::typeDisplayName(5), "Generic client identifier");
    EXPECT_EQ(Id::knownKind(100), 100);
    EXPECT_EQ(Id::knownKind(5), 0);
    EXPECT_EQ(Id::kindFromKeyword("mac"), 80);
    EXPECT_EQ(Id::kindFromKeyword("MAC"), 0);
    EXPECT_EQ(Id::kindFromKeyword("hw-address"), 80);
    EXPECT_EQ(Id::kindFromKeyword("duid"), 1);
    EXPECT_EQ(Id::kindFromKeyword("client-id"), 61);
    EXPECT_EQ(Id::kindFromKeyword("circuit-id"), 82);
    EXPECT_EQ(Id::kindFromKeyword("flex-id"), 100);
    EXPECT_EQ(Id::kindFromKeyword("generic"), 0);
    EXPECT_EQ(Id("ab", 15u).keywordAndText(), std::make_pair(std::string("duid"), std::string("ab\t15")));
}

TEST(qvReservationIdentifier, CanonicalEqualityOrderAndSearch) {
    EXPECT_EQ(Id("01:AA:BB", Id::kClientID, false).canonicalValue(), "01aabb");
    EXPECT_EQ(Id("01aabb", Id::kClientID, false).canonicalValue(), "01aabb");
    EXPECT_EQ(Id("host-name", Id::kClientID, false).canonicalValue(), "host-name");
    EXPECT_EQ(Id("aabbccddeeff", Id::kMAC, false).canonicalValue(), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(Id("ab", 15u).canonicalValue(), "ab\t15");
    EXPECT_EQ(Id("AA-bb.CC", Id::kGeneric, false).compactText(), "aabbcc");

    // Both reduce to ab15; the ordering still tells them apart.
    const Id theFirst("ab", 15u), theSecond("ab1", 5u);
    EXPECT_EQ(theFirst, theSecond);
    EXPECT_TRUE(theFirst < theSecond || theSecond < theFirst);
    EXPECT_EQ(Id("aa-bb-cc", Id::kGeneric, false), Id("AABBCC", Id::kGeneric, false));
    EXPECT_NE(Id("aabbcc", Id::kGeneric, false), Id("aabbcc", Id::kClientID, false));
    EXPECT_TRUE(Id("zz", Id::kDUID, false) < Id("aa", Id::kClientID, false));  // kind first
    EXPECT_TRUE(Id("AB", Id::kGeneric, false) < Id("ac", Id::kGeneric, false));
    EXPECT_TRUE(Id("ac", Id::kGeneric, false) > Id("AB", Id::kGeneric, false));

    const Id theMAC("AA:BB:CC:DD:EE:FF", Id::kMAC, false);
    EXPECT_TRUE(theMAC.containsValue("bb:cc"));
    EXPECT_TRUE(theMAC.startsWithValue("aa:bb"));
    EXPECT_TRUE(theMAC.endsWithValue("EE:FF"));
    EXPECT_TRUE(theMAC.containsValue("aabbccddeeff"));  // the search text is normalised too
    EXPECT_FALSE(theMAC.startsWithValue("bb"));
    EXPECT_TRUE(theMAC.containsValue(""));
    const Id theClient("01:aa:bb:cc", Id::kClientID, false);
    EXPECT_TRUE(theClient.containsValue("AA-BB"));
}

TEST(qvReservationIdentifier, WireForm) {
    const Id theDUID("00:01:00:01\t12", Id::kDUID, false);
    EXPECT_EQ(hexOf(bytesOf(theDUID)), "01" + hexOf("00:01:00:01\t12") + "00");
    const Id theRead = readFrom<Id>(bytesOf(theDUID));
    EXPECT_EQ(theRead.value(), "00:01:00:01");
    EXPECT_EQ(theRead.iaid(), 12u);

    // Kind 5 stays 5; nothing read is refused; a kind above 255 keeps its low byte.
    const Id theGeneric = readFrom<Id>(unhex("05" + hexOf("abc") + "00"));
    EXPECT_EQ(theGeneric.kind(), 5);
    EXPECT_STREQ(Id::typeKeyword(theGeneric.kind()), "generic");
    EXPECT_EQ(readFrom<Id>(unhex("50" + hexOf("aabbccddee") + "00")).value(), "aabbccddee");
    EXPECT_EQ(readFrom<Id>(unhex("50" + hexOf("aabbccddeeff") + "00")).value(), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(readFrom<Id>(unhex("0100")).value(), "");
    EXPECT_EQ(bytesOf(Id("x", 0x150, false)).front(), '\x50');
}
