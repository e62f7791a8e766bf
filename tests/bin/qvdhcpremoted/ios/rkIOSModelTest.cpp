// The router delegate's error lines, version check, readers and write sequences, the last two
// against sshd and the router stand-in.
#include "ios/rkIOSServerDelegate4.h"
#include "ios/rkIOSTestWorld.h"

#include "foundation/qvException.h"
#include "support/qvSshdFixture.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

using rkiostest::expectQv;

// Feeds raw device output straight to the static checker, so no session is needed. A line counts
// as an error when it begins with "%": "100%" inside a line passes. The first such line alone
// picks the code: "% Something else" gives 5376 although the line after it would give 293.
TEST(rkIOSErrorLines, FirstPercentLineDecides) {
    const struct {
        const char* output;
        int code;  // 0: no error
    } kCases[] = {
        {"R1(config)#", 0},
        {"  ^\r\n% Invalid input detected at '^' marker.\r\n\r\nR1#", 293},
        {"% Pool LAN already exists\r\n", 289},
        {"% A binding for this client already exists.\r\n", 289},
        {"% DHCP could not parse the address\r\n", 772},
        {"% Address 10.0.0.9 is not in the database.\r\n", 288},
        {"% Something else\r\n% Invalid input detected at\r\n", 5376},
        {"no percent here 100%\r\nR1#", 0},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.output);
        if (theCase.code == 0) {
            EXPECT_NO_THROW(rkIOSServerDelegate4::checkErrorLines("cmd", theCase.output));
            continue;
        }
        const qvException theError = expectQv([&] { rkIOSServerDelegate4::checkErrorLines("cmd", theCase.output); });
        EXPECT_EQ(theError.getCode(), theCase.code);
        // rfind with position 0 can match only at the start, so this is a prefix check. What
        // follows the prefix is the device's own line and differs from case to case.
        EXPECT_EQ(std::string(theError.what()).rfind("IOS Command \"cmd\" failed with error \"", 0), 0u);
    }
}

// Runs the two static steps in a row: parseVersion fills text, major and minor, and versionWarning
// judges those numbers. Per the table 12.2 is "old", 12.3 and 15.1 pass silently, 15.2 is "not
// been tested", and 11.3, 16.9 and 0.0 are "unknown".
TEST(rkIOSVersion, VersionsAndTheirWarnings) {
    const struct {
        const char* line;
        const char* version;
        int major, minor;
        const char* warning;  // a word of the warning, "" for none
    } kCases[] = {
        {"Cisco IOS Software, C3750 Software, Version 12.2(55)SE, RELEASE", "Cisco IOS 12.2(55)SE", 12, 2, "old"},
        {"IOS (tm) C2600 Software, Version 12.3(4)T, RELEASE", "Cisco IOS 12.3(4)T", 12, 3, ""},
        {"Cisco IOS Software, Version 15.1(4)M, RELEASE", "Cisco IOS 15.1(4)M", 15, 1, ""},
        {"Cisco IOS Software, Version 15.2(4)M3, RELEASE", "Cisco IOS 15.2(4)M3", 15, 2, "not been tested"},
        {"IOS (tm) Software, Version 11.3(2), RELEASE", "Cisco IOS 11.3(2)", 11, 3, "unknown"},
        {"Cisco IOS XE Software, Version 16.9.4, RELEASE", "Cisco IOS 16.9.4", 16, 9, "unknown"},
        {"no version here", "Cisco IOS", 0, 0, "unknown"},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.line);
        // The version line sits between the command's echo and later output, as in a session, so
        // the parser has to find it rather than take the first line.
        std::istringstream theOutput(std::string("show version\r\n") + theCase.line + "\r\nROM: x\r\nR1#");
        std::string theVersion;
        // Both start at 1 so that the last case, which expects 0 and 0, shows that parseVersion
        // resets them when it finds no version.
        std::uint16_t theMajor = 1, theMinor = 1;
        rkIOSServerDelegate4::parseVersion(theOutput, theVersion, theMajor, theMinor);
        EXPECT_EQ(theVersion, theCase.version);
        EXPECT_EQ(theMajor, theCase.major);
        EXPECT_EQ(theMinor, theCase.minor);
        const std::string theWarning =
            rkIOSServerDelegate4::versionWarning(theVersion, theMajor, static_cast<std::int16_t>(theMinor));
        if (*theCase.warning == 0)
            EXPECT_EQ(theWarning, "");
        else
            EXPECT_NE(theWarning.find(theCase.warning), std::string::npos) << theWarning;
        // A warning must quote the version text it speaks of, also where that text is the bare
        // "Cisco IOS" of output without a version.
        if (*theCase.warning) EXPECT_NE(theWarning.find("\"" + theVersion + "\""), std::string::npos);
    }
}

// The prompt is taken from the last line of the output. An empty result means that no privileged
// prompt was found there.
TEST(rkIOSPrompt, DetectedAtTheEndOfTheOutput) {
    EXPECT_EQ(rkIOSServerDelegate4::detectPrompt("terminal length 0\r\nR1#"), "R1#");
    // The explicit length of 7 keeps the trailing NUL in the string, which a plain literal would
    // lose: a NUL after the "#" must not hide the prompt.
    EXPECT_EQ(rkIOSServerDelegate4::detectPrompt(std::string("x\r\nR1#\0", 7)), "R1#");
    // The mode in parentheses is cut out, so a prompt seen in configuration mode yields the same
    // base prompt, "R1#", as the privileged one.
    EXPECT_EQ(rkIOSServerDelegate4::detectPrompt("x\r\nR1(config)#"), "R1#");
    // A ">" prompt is the unprivileged mode and does not count; nor does a lone "#" without a host
    // name before it, in the next check.
    EXPECT_EQ(rkIOSServerDelegate4::detectPrompt("x\r\nR1>"), "");
    EXPECT_EQ(rkIOSServerDelegate4::detectPrompt("x\r\n#"), "");
}

// Readers that need a delegate object but no connection: the constructor is given a documentation
// address and default settings, initialize() is not called, and the texts come from string
// streams.
class rkIOSReaders : public ::testing::Test {
protected:
    rkIOSReaders() {
        rkServerInfo theInfo;
        theInfo.itsAddress = qvIPv6("192.0.2.1");
        theInfo.itsServerType = DHCPServerType::ciscoIOS;
        itsDelegate = std::make_unique<rkIOSServerDelegate4>(theInfo, rkIOSSessionSettings());
    }
    rkIOSConfig read(const std::string& inText) {
        std::istringstream theStream(inText);
        return itsDelegate->parseRunningConfig(theStream);
    }
    static std::string value(const qvDHCPOptionValueList& inList, const std::string& inID) {
        for (const qvDHCPOptionValue& theValue : inList)
            if (theValue.itsID == inID) return theValue.itsValue;
        return "<none>";
    }
    std::unique_ptr<rkIOSServerDelegate4> itsDelegate;
};

// One configuration with the forms the reader must tell apart. A pool with a network line becomes
// a network pool keyed by its address, one with a host line a host pool keyed by the host address,
// and one with neither, EMPTY, appears in neither map.
TEST_F(rkIOSReaders, RunningConfiguration) {
    // The "end" inside the banner text must not finish the read; all that the test looks for
    // stands after it. The second banner opens and closes on one line and must not swallow the
    // lines below it.
    const rkIOSConfig theConfig = read(
        "Building configuration...\r\n\r\nhostname R1\r\n!\r\nbanner motd ^C\r\nWelcome\r\nend\r\n^C\r\n"
        "banner login ^C one line ^C\r\n"
        "ip domain name example.com\r\n"
        "ip dhcp excluded-address 10.0.0.1\r\nip dhcp excluded-address 10.0.0.20 10.0.0.29\r\n!\r\n"
        "ip dhcp pool LAN\r\n import all\r\n network 10.0.0.0 255.255.255.0\r\n address range 10.0.0.50 10.0.0.60\r\n"
        " dns-server 10.0.0.1 10.0.0.2\r\n lease 1 2 30\r\n option 150 ip 10.1.1.1\r\n option 43 hex 0102\r\n"
        " domain-name \"corp example\"\r\n next-server 10.0.0.3\r\n!\r\n"
        "ip dhcp pool WIDE\r\n network 10.1.0.0 255.255.255.0\r\n address range 10.2.0.1 10.2.0.9\r\n lease infinite\r\n"
        "!\r\nip dhcp pool ONE\r\n network 10.9.0.7 255.255.255.255\r\n lease 7\r\n!\r\n"
        "ip dhcp pool pc1\r\n client-name early\r\n host 10.0.0.5 255.255.255.0\r\n hardware-address 0011.2233.4455\r\n"
        " client-name pc1\r\n!\r\nip dhcp pool EMPTY\r\n lease 1\r\n!\r\n"
        "ip dhcp pool bare\r\n host 10.0.0.6 255.255.255.0\r\n!\r\nend\r\n");
    EXPECT_TRUE(theConfig.sawEnd);
    ASSERT_EQ(theConfig.serverProperties.size(), 2u);
    EXPECT_EQ(value(theConfig.serverProperties, "hostname"), "R1");
    EXPECT_EQ(value(theConfig.serverProperties, "ip domain name"), "example.com");
    ASSERT_EQ(theConfig.excludeRanges.size(), 2u);
    // An exclusion with a single address becomes a range whose two ends are equal.
    EXPECT_EQ(theConfig.excludeRanges[0].to, qvIPv6("10.0.0.1"));
    EXPECT_EQ(theConfig.excludeRanges[1].to, qvIPv6("10.0.0.29"));
    ASSERT_EQ(theConfig.networkPools.size(), 3u);
    const rkIOSNetworkPool& theLAN = theConfig.networkPools.at(qvIPv6("10.0.0.0"));
    EXPECT_EQ(theLAN.scope.itsLastAddress, qvIPv6("10.0.0.255"));
    EXPECT_EQ(theLAN.scope.itsName, "LAN");
    EXPECT_EQ(theLAN.pool.itsFrom, qvIPv6("10.0.0.50"));
    EXPECT_EQ(theLAN.pool.itsTo, qvIPv6("10.0.0.60"));
    EXPECT_EQ(value(theLAN.properties, "import"), "1");
    EXPECT_EQ(value(theLAN.properties, "next-server"), "10.0.0.3");
    // An option with a list of addresses has a parent entry with an empty value, and its elements
    // follow under the same ID with ".1", ".2" and so on.
    EXPECT_EQ(value(theLAN.options, "::6"), "");
    EXPECT_EQ(value(theLAN.options, "::6.1"), "10.0.0.1");
    EXPECT_EQ(value(theLAN.options, "::6.2"), "10.0.0.2");
    // Lease times are kept in seconds: 1 day, 2 hours and 30 minutes are 86400 + 7200 + 1800 =
    // 95400.
    EXPECT_EQ(value(theLAN.options, "::51"), "95400");
    EXPECT_EQ(value(theLAN.options, ":User defined:150.1"), "10.1.1.1");
    EXPECT_EQ(value(theLAN.options, "::15"), "corp example");
    const rkIOSNetworkPool& theWide = theConfig.networkPools.at(qvIPv6("10.1.0.0"));
    EXPECT_EQ(theWide.pool.itsFrom, qvIPv6("10.1.0.1"));
    EXPECT_EQ(theWide.pool.itsTo, qvIPv6("10.1.0.254"));
    // "lease infinite" is stored as 4294967295, the largest unsigned 32-bit value; OptionRendering
    // turns the same number back into "infinite".
    EXPECT_EQ(value(theWide.options, "::51"), "4294967295");
    const rkIOSNetworkPool& theOne = theConfig.networkPools.at(qvIPv6("10.9.0.7"));
    EXPECT_EQ(theOne.pool.itsFrom, qvIPv6("10.9.0.7"));
    EXPECT_EQ(theOne.pool.itsTo, qvIPv6("10.9.0.7"));
    // A single number after "lease" means days: 7 * 86400 = 604800.
    EXPECT_EQ(value(theOne.options, "::51"), "604800");
    ASSERT_EQ(theConfig.hostPools.size(), 2u);
    // A host pool without an identifier line is a reservation without an identifier.
    EXPECT_EQ(theConfig.hostPools.at(qvIPv6("10.0.0.6")).reservation.itsClientIdentifier.toString(), "");
    // Pool pc1 has two client-name lines. The one after the host line gives itsDdnsHostName, while
    // "early", which stands before the host line, ends up among the properties.
    const rkIOSHostPool& theHost = theConfig.hostPools.at(qvIPv6("10.0.0.5"));
    EXPECT_EQ(theHost.reservation.itsName, "pc1");
    EXPECT_EQ(theHost.reservation.itsDdnsHostName, "pc1");
    EXPECT_EQ(theHost.reservation.itsClientIdentifier.kind(), qvReservationIdentifier::kMAC);
    EXPECT_EQ(value(theHost.properties, "client-name"), "early");
}

// Option 150 is first seen with type "ip" in pool A. Pool B uses the same code with "ascii", and
// its value is dropped, so one code never has two types in the delegate.
TEST_F(rkIOSReaders, UserDefinedOptionKeepsItsFirstType) {
    const rkIOSConfig theConfig =
        read("ip dhcp pool A\r\n network 10.0.0.0 255.255.255.0\r\n option 150 ip 10.1.1.1\r\n!\r\n"
             "ip dhcp pool B\r\n network 10.0.1.0 255.255.255.0\r\n option 150 ascii text\r\n!\r\nend\r\n");
    EXPECT_EQ(value(theConfig.networkPools.at(qvIPv6("10.0.1.0")).options, ":User defined:150"), "<none>");
}

// Input that cannot be read throws instead of yielding a partial configuration: a banner whose
// delimiter is not "^C", a banner that is never closed, and a hardware address with characters
// that are no hex digits.
TEST_F(rkIOSReaders, BannersAndInvalidHardwareAddress) {
    EXPECT_EQ(expectQv([&] { read("banner motd #hello#\r\nend\r\n"); }).getCode(), 5376);
    EXPECT_EQ(expectQv([&] { read("banner motd ^C\r\nnever closed\r\nend\r\n"); }).getCode(), 5376);
    EXPECT_EQ(expectQv([&] {
                  read("ip dhcp pool h\r\n host 10.0.0.5 255.255.255.0\r\n hardware-address 00zz.2233.4455\r\n!\r\n");
              }).getCode(),
              5376);
}

// The output comes in two forms. In the first the total and leased counts stand in the pool's
// header lines; in the second the header may say 0 and the table row carries "leased / excluded /
// total".
TEST_F(rkIOSReaders, PoolStatisticsInBothForms) {
    std::istringstream theOutput(
        "\r\nPool LAN :\r\n Utilization mark (high/low)    : 100 / 0\r\n Total addresses                : 254\r\n"
        " Leased addresses               : 2\r\n 1 subnet is currently in the pool :\r\n"
        " Current index        IP address range                    Leased addresses\r\n"
        " 10.0.0.12            10.0.0.1         - 10.0.0.254        2\r\n\r\n"
        "Pool OLD :\r\n Total addresses                : 0\r\n Leased addresses               : 0\r\n"
        " Current index        IP address range                    Leased/Excluded/Total\r\n"
        " 10.1.0.1             10.1.0.1         - 10.1.0.254        3 / 0 / 254\r\n"
        " 10.2.0.1             10.2.0.1         - 10.2.0.254        9 / 0 / 254\r\nR1#");
    const std::vector<rkScope> theRecords = itsDelegate->parsePoolStatistics(theOutput);
    ASSERT_EQ(theRecords.size(), 2u);
    EXPECT_EQ(theRecords[0].itsAddress, qvIPv6("10.0.0.0"));
    EXPECT_EQ(theRecords[0].itsLastAddress, qvIPv6("10.0.0.255"));
    EXPECT_EQ(theRecords[0].itsAvailable, 254u);
    EXPECT_EQ(theRecords[0].itsUsed, 2u);
    EXPECT_EQ(theRecords[1].itsAddress, qvIPv6("10.1.0.0"));
    EXPECT_EQ(theRecords[1].itsUsed, 3u);
    EXPECT_EQ(theRecords[1].itsAvailable, 254u);
    // An unknown "Total" line is an error, so a changed output format shows up as 1795 and not as
    // counts of zero.
    std::istringstream theBad("Pool X :\r\n Total frogs : 1\r\n");
    EXPECT_EQ(expectQv([&] { itsDelegate->parsePoolStatistics(theBad); }).getCode(), 1795);
}

// A long client identifier wraps in the table, and the expiry may stand on the last line or on the
// address line. In both layouts the parser must join the pieces and keep the columns out of the
// identifier.
TEST_F(rkIOSReaders, BindingsWithWrappedIdentifiers) {
    std::istringstream theOutput(
        "Bindings from all pools not associated with VRF:\r\n"
        "IP address          Client-ID/              Lease expiration        Type\r\n"
        "10.0.0.10           0100.1122.3344.55       Mar 02 2024 10:00 AM    Automatic\r\n"
        "10.0.0.11           0063.6973.636f.2d30.\r\n"
        "                    3030.312d.4769.302f.30  Mar 02 2024 11:00 AM    Automatic\r\n"
        "10.0.0.12           0100.1122.3344.66       Infinite                Manual\r\n"
        "10.0.0.13           0063.6973.636f.2d30.    Mar 02 2024 12:00 PM    Automatic\r\n"
        "                    3030.312d.4769.\r\n"
        "                    302f.30\r\n"
        "10.0.0.14           0100.1122.3344.77       Mar 03 2024 01:00 AM    Automatic\r\nR1#");
    const std::vector<rkLease> theLeases = rkIOSServerDelegate4::parseBindings(theOutput);
    ASSERT_EQ(theLeases.size(), 4u);
    EXPECT_EQ(theLeases[0].itsExpires, "Mar 02 2024 10:00 AM");
    EXPECT_EQ(theLeases[0].itsClientIdentifier.toString(), "0100.1122.3344.55");
    EXPECT_EQ(theLeases[1].itsIP, qvIPv6("10.0.0.11"));
    EXPECT_EQ(theLeases[1].itsClientIdentifier.toString(), "0063.6973.636f.2d30.3030.312d.4769.302f.30");
    // As the device wraps: expiry and type on the address line, the rest of the id below it.
    EXPECT_EQ(theLeases[2].itsClientIdentifier.toString(), "0063.6973.636f.2d30.3030.312d.4769.302f.30");
    EXPECT_EQ(theLeases[2].itsExpires, "Mar 02 2024 12:00 PM");
    EXPECT_EQ(theLeases[2].itsText2, "Automatic");
    EXPECT_EQ(theLeases[3].itsIP, qvIPv6("10.0.0.14"));
    // The lease after a wrapped one starts with an identifier of its own; nothing of the
    // continuation lines above is carried into it.
    EXPECT_EQ(theLeases[3].itsClientIdentifier.toString(), "0100.1122.3344.77");
}

// The way back from option values to command lines. The results must be exactly what the device
// takes, since the write sequences send them as they are.
TEST_F(rkIOSReaders, OptionRendering) {
    // Joins the commands into one string so that order and count are checked too. An empty value
    // stands for a removal and is shown as "no", the key and a blank.
    const auto render = [&](const qvDHCPOptionValueList& inValues) {
        std::string theText;
        for (const auto& [theKey, theValue] : itsDelegate->buildOptionCommands(inValues))
            theText += (theValue.empty() ? "no " + theKey + " " : theKey + " " + theValue) + "|";
        return theText;
    };
    EXPECT_EQ(render({{"::6.1", "10.0.0.1", true}, {"::6.2", "10.0.0.2", true}, {"::51", "4294967295", true}}),
              "dns-server 10.0.0.1 10.0.0.2|lease infinite|");
    EXPECT_EQ(render({{"::51", "86400", true}}), "lease 1|");
    EXPECT_EQ(render({{"::51", "5400", true}}), "lease 0 1 30|");
    // The lease command counts days, hours and minutes. 90 seconds are one and a half minutes and
    // come out as 2, not 1.
    EXPECT_EQ(render({{"::51", "90", true}}), "lease 0 0 2|");
    // The third field marks a value as changed. Without it no command is made, not even a removal.
    EXPECT_EQ(render({{"::6", "10.0.0.1", false}}), "");
    EXPECT_EQ(render({{"import", "0", true}}), "no import all |");
    EXPECT_EQ(render({{"import", "1", true}}), "import all|");
    EXPECT_EQ(render({{"hostname", "", true}}), "no hostname |");
    // A numeric option goes out as hex, one that is no number as its removal; a text with a
    // blank in double quotes.
    EXPECT_EQ(render({{"::2", "3600", true}}), "option 2 hex 0e10|");
    // Negative numbers go out as 32-bit two's complement: -2 is fffffffe. The 3600 above is e10,
    // padded to whole bytes as 0e10.
    EXPECT_EQ(render({{"::2", "-2", true}}), "option 2 hex fffffffe|");
    EXPECT_EQ(render({{"::2", "soon", true}}), "no option 2 |");
    EXPECT_EQ(render({{"::66", "tftp server", true}}), "option 66 ascii \"tftp server\"|");
    // An option the device's pools defined goes back under its code, both values in one line.
    read("ip dhcp pool A\r\n network 10.0.0.0 255.255.255.0\r\n option 150 ip 10.1.1.1\r\n!\r\nend\r\n");
    // This depends on the read just before it, called for what it leaves in the delegate and not
    // for its result: the type "ip" of option 150, which the ID itself does not carry.
    EXPECT_EQ(render({{":User defined:150.1", "10.0.0.1", true}, {":User defined:150.2", "10.0.0.2", true}}),
              "option 150 ip 10.0.0.1 10.0.0.2|");
}

}  // namespace
