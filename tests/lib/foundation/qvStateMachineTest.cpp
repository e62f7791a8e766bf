#include "foundation/qvStateMachine.h"
#include "foundation/qvStringUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool dnsName(const std::string& inText, bool inAllowWildcard) {
    qvDNSStateMachine theMachine(inAllowWildcard);
    return theMachine.process(inText.data(), inText.size());
}

struct IPv4Case {
    const char* itsText;
    bool itsPlain;     // no flags
    bool itsArpa;      // reverse-zone form understood
    bool itsWildcard;  // wildcard octet allowed
};

bool ipv4(const std::string& inText, bool inArpa, bool inWildcard) {
    qvIPAddressStateMachine theMachine(inArpa, inWildcard);
    return theMachine.process(inText.data(), inText.size());
}

TEST(qvStateMachine, DNSNames) {
    struct Case {
        const char* itsText;
        bool itsPlain;
        bool itsWildcard;
    };
    const Case kCases[] = {
        {"example.com", true, true},
        {"example.com.", true, true},
        {"a--b.com", true, true},
        {"_ldap._tcp.example.com", true, true},
        {"0/25.1.168.192.in-addr.arpa", true, true},
        {"1.2.3.4", true, true},
        {"x", true, true},
        {"-a.com", false, false},
        {"a-.com", false, false},
        {"a..b", false, false},
        {".", false, false},
        {"a b", false, false},
        {"", false, false},
        {"a\xC3\xA9.com", false, false},
        {"*.example.com", false, true},
        {"a.*", false, true},
        {"a.*.b", false, true},
        {"*", false, true},
        {"*.", false, true},
        {"**", false, false},
        {"*a", false, false},
        {"a*", false, false},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(dnsName(theCase.itsText, false), theCase.itsPlain) << theCase.itsText;
        EXPECT_EQ(dnsName(theCase.itsText, true), theCase.itsWildcard) << theCase.itsText;
    }
    // A NUL byte inside the counted text is an ordinary, rejected character.
    EXPECT_FALSE(dnsName(std::string("a\0b", 3), false));
}

TEST(qvStateMachine, IPv4Texts) {
    const IPv4Case kCases[] = {
        {"1.2.3.4", true, true, true},
        {"0.0.0.0", true, true, true},
        {"255.255.255.255", true, true, true},
        {"01.2.3.4", true, true, true},
        {"10.0.0.001", true, true, true},
        {"000.007.1.1", true, true, true},
        {"249.250.251.199", true, true, true},
        {"256.1.1.1", false, false, false},
        {"1.260.1.1", false, false, false},
        {"1.2.3.1000", false, false, false},
        {"1.2.3", false, false, false},
        {"1.2.3.4.", false, false, false},
        {"1.2.3.i", false, false, false},
        {"1.2.3.4 ", false, false, false},
        {"", false, false, false},
        {"4.3.2.1.in-addr.arpa.", false, true, false},
        {"4.3.2.1.IN-ADDR.ARPA.", false, false, false},
        {"3.2.1.in-addr.arpa.", false, false, false},
        {"4.3.2.1.in-addr.arpa", false, false, false},
        {"*", false, false, true},
        {"10.*", false, false, true},
        {"10.1.2.*", false, false, true},
        {"1.2.3.4.*", false, false, false},
        {"*.1", false, false, false},
        {"10.*.1", false, false, false},
    };
    for (const IPv4Case& theCase : kCases) {
        EXPECT_EQ(ipv4(theCase.itsText, false, false), theCase.itsPlain) << theCase.itsText;
        EXPECT_EQ(ipv4(theCase.itsText, true, false), theCase.itsArpa) << theCase.itsText;
        EXPECT_EQ(ipv4(theCase.itsText, false, true), theCase.itsWildcard) << theCase.itsText;
    }
    EXPECT_TRUE(qvStringUtils::isIPv4Address("10.0.0.1"));
    EXPECT_FALSE(qvStringUtils::isIPv4Address("10.0.0.*"));
    EXPECT_TRUE(qvStringUtils::isIPv4AddressOrWildcard("10.0.0.*"));
    EXPECT_FALSE(qvStringUtils::isIPv4AddressOrWildcard("4.3.2.1.in-addr.arpa."));
}

TEST(qvStateMachine, IPv4Verdicts) {
    qvIPAddressStateMachine theArpa(true, false);
    const std::string theName = "4.3.2.1.in-addr.arpa.";
    ASSERT_TRUE(theArpa.process(theName.data(), theName.size()));
    EXPECT_TRUE(theArpa.isArpaFormat());
    EXPECT_FALSE(theArpa.isWildcard());

    qvIPAddressStateMachine theWildcard(false, true);
    ASSERT_TRUE(theWildcard.process("10.*", 4));
    EXPECT_TRUE(theWildcard.isWildcard());
    EXPECT_FALSE(theWildcard.isArpaFormat());

    qvIPAddressStateMachine thePlain(false, false);
    ASSERT_TRUE(thePlain.process("1.2.3.4", 7));
    EXPECT_FALSE(thePlain.isWildcard());
    EXPECT_FALSE(thePlain.isArpaFormat());
}

TEST(qvStateMachine, PartialAddresses) {
    const struct {
        const char* itsText;
        bool itsPartial;
    } kCases[] = {{"10", true}, {"10.1.2", true}, {"10.1.2.3", true}, {"10.1.2.3.4", false}, {"10.", false},
                  {"256", false}};
    for (const auto& theCase : kCases) {
        qvIPAddressStateMachine theMachine(false, false);
        theMachine.process(theCase.itsText, std::char_traits<char>::length(theCase.itsText));
        EXPECT_EQ(theMachine.isPartialAddress(), theCase.itsPartial) << theCase.itsText;
    }
    qvIPAddressStateMachine theFresh(false, false);
    EXPECT_FALSE(theFresh.isPartialAddress());
}

TEST(qvStateMachine, RejectionIsFinalAndCounted) {
    qvIPAddressStateMachine theMachine(false, false);
    EXPECT_FALSE(theMachine.process("1x.2.3.4", 8));
    EXPECT_EQ(theMachine.getCount(), 2u);  // '1' and the rejected 'x', nothing after it
    EXPECT_FALSE(theMachine.step('.'));
    EXPECT_EQ(theMachine.getCount(), 2u);

    // No reset: a second text continues where the first stopped.
    qvDNSStateMachine theName(false);
    EXPECT_TRUE(theName.process("example", 7));
    EXPECT_TRUE(theName.process(".com", 4));
    EXPECT_EQ(theName.getCount(), 11u);
    // The start state alone decides an empty text.
    qvDNSStateMachine theEmpty(false);
    EXPECT_FALSE(theEmpty.process("", 0));
}

}  // namespace
