// The mapping of Meraki records to scopes, reservations, exclusions and leases: no network.

#include "meraki/MerakiMapper.h"

#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace meraki;
using qvtest::LogCapture;

// Turns a log level number into the severity scale that the log capture reports, so the checks
// below can compare the two directly.
int level(unsigned inLevel) { return qvLevelToSeverity(inLevel); }

Device device(const std::string& inName, const std::string& inMac, ProductType inType,
              std::optional<std::string> inLanIp, const std::string& inSerial = "Q2-0000") {
    Device theDevice;
    theDevice.name = inName;
    theDevice.mac = inMac;
    theDevice.serial = inSerial;
    theDevice.networkId = "N_1";
    theDevice.productType = inType;
    theDevice.lanIp = std::move(inLanIp);
    return theDevice;
}

// Sets just the two ends, both inclusive; everything else in the scope keeps its default, so the
// results depend on the bounds and the records passed beside them.
rkScope scope(const char* inFirst, const char* inLast) {
    rkScope theScope;
    theScope.itsAddress = qvIPv6(inFirst);
    theScope.itsLastAddress = qvIPv6(inLast);
    return theScope;
}

// The defaults describe a client that yields a lease: it is on a VLAN and has the status "Online".
// Tests change one field at a time to see what that field decides.
NetworkClient client(const std::string& inId, std::optional<std::string> inIp, const std::string& inLastSeen,
                     const std::string& inVlan = "10", const std::string& inStatus = "Online") {
    NetworkClient theClient;
    theClient.id = inId;
    // The id doubles as the last MAC octet: "1" gives 02:00:00:00:00:01 and "a1" gives
    // 02:00:00:00:00:a1. Ids must therefore begin with hex digits for the MAC to be valid, and ids
    // that share their first two characters share a MAC.
    theClient.mac = "02:00:00:00:00:" + (inId.size() == 1 ? "0" + inId : inId.substr(0, 2));
    theClient.ip = std::move(inIp);
    theClient.status = inStatus;
    theClient.firstSeen = "2024-02-01T00:00:00Z";
    theClient.lastSeen = inLastSeen;
    theClient.vlan = inVlan;
    return theClient;
}

// Flattens the reservations to "name=address" in their stored order, so one vector comparison
// checks which records were kept, what they were named and how they were ordered.
std::vector<std::string> names(const rkScopeInfo& inContents) {
    std::vector<std::string> theNames;
    for (const qvDHCPReservation& theReservation : inContents.itsReservations)
        theNames.push_back(theReservation.itsName + "=" + theReservation.address().toString(true));
    return theNames;
}

// A key built with a VLAN id ends in "vlans/<id>", one built without it ends in "singlelan".
// Parsing has to give back an equal key, since the path is what subnets carry as their id.
TEST(MerakiMapper, ScopePathsBothWays) {
    const ScopeKey theVlan("123456", "N_24329156", "10");
    const ScopeKey theSingle("123456", "N_24329156");
    EXPECT_EQ(formatScopePath(theVlan), "v1/organizations/123456/networks/N_24329156/vlans/10");
    EXPECT_EQ(formatScopePath(theSingle), "v1/organizations/123456/networks/N_24329156/singlelan");
    EXPECT_EQ(parseScopePath(formatScopePath(theVlan)), theVlan);
    EXPECT_EQ(parseScopePath(formatScopePath(theSingle)), theSingle);
    // Empty id segments are taken as they are.
    EXPECT_EQ(parseScopePath("v1/organizations//networks//vlans/"), ScopeKey("", "", ""));
}

// The number of segments is checked first and decides what the sixth must be: six segments require
// "singlelan", seven require "vlans". Hence ".../vlans" without an id is reported against
// "singlelan", and ".../singlelan/5" against "vlans". Literal segments are matched
// case-sensitively, and the "V1/Organizations" row shows that the leftmost mismatch is the one
// reported.
TEST(MerakiMapper, MalformedScopePathsAreInternalErrors) {
    const struct {
        const char* path;
        const char* condition;
    } kCases[] = {
        {"v1/organizations/123456/networks/N_1/vlans", R"(parts[5] == "singlelan")"},
        {"v1/organizations/123456/networks/N_1/singlelan/5", R"(parts[5] == "vlans")"},
        {"v2/organizations/123456/networks/N_1/vlans/5", R"(parts[0] == "v1")"},
        {"V1/Organizations/123456/networks/N_1/vlans/5", R"(parts[0] == "v1")"},
        {"v1/Organizations/123456/networks/N_1/vlans/5", R"(parts[1] == "organizations")"},
        {"v1/organizations/123456/nets/N_1/singlelan", R"(parts[3] == "networks")"},
        {"v1/organizations/123456/networks/N_1", "parts.size() == 6 || parts.size() == 7"},
        {"v1/organizations/123456/networks/N_1/vlans/5/x", "parts.size() == 6 || parts.size() == 7"},
        {"", "parts.size() == 6 || parts.size() == 7"},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.path);
        // Created anew for each row, so a message logged for an earlier path cannot satisfy the
        // checks on this one.
        const LogCapture theLog;
        try {
            parseScopePath(theCase.path);
            // Reached when no exception was thrown. The failure is non-fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "parsed";
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), 261);
        }
        // The logged text quotes the failed condition literally, so rewording a check in the
        // parser, even without changing its meaning, breaks this expectation.
        EXPECT_TRUE(theLog->contains(std::string("Offending command: \"") + theCase.condition + "\".")) << theLog->all();
        EXPECT_TRUE(theLog->contains("MerakiMapper")) << theLog->all();
    }
}

// Follows one VLAN and one single LAN through the mapping. The DHCP handling decides whether a
// subnet gets scope info: it is present for Run, and absent for Relay on the VLAN and DoNotRespond
// on the single LAN. Identity and address bounds do not depend on it.
TEST(MerakiMapper, CloudNetworksAndSubnets) {
    Network theNetwork{"N_1", "Branch", "1", {ProductType::Appliance}};
    // The organization name is added in parentheses when there is one; an empty name leaves no
    // empty "()" behind.
    EXPECT_EQ(toCloudNetwork(theNetwork, "Acme").itsName, "Branch (Acme)");
    EXPECT_EQ(toCloudNetwork(theNetwork, "").itsName, "Branch");
    EXPECT_EQ(toCloudNetwork(theNetwork, "").itsID, "N_1");
    EXPECT_TRUE(toCloudNetwork(theNetwork, "").itsRanges.empty());

    Vlan theVlan;
    theVlan.id = "20";
    theVlan.name = "Voice";
    theVlan.subnetFirst = qvIPv6("10.0.20.0");
    theVlan.subnetLast = qvIPv6("10.0.20.255");
    theVlan.networkId = "N_1";
    theVlan.dhcpHandling = DhcpHandling::Relay;
    const rkSubnet theRelayed = lanToSubnet("1", ApplianceLan(theVlan), {});
    EXPECT_EQ(theRelayed.itsName, "Voice");
    EXPECT_EQ(theRelayed.itsID, "v1/organizations/1/networks/N_1/vlans/20");
    EXPECT_EQ(theRelayed.itsAddress, theVlan.subnetFirst);
    EXPECT_EQ(theRelayed.itsLastAddress, theVlan.subnetLast);
    EXPECT_EQ(theRelayed.itsNetworkText, "N_1");
    EXPECT_FALSE(theRelayed.itsScopeInfo.has_value());

    // Nothing but the handling changes from the relayed case, so the scope info that now appears
    // is due to it alone. This call also goes to vlanToSubnet directly instead of through the
    // ApplianceLan wrapper.
    theVlan.dhcpHandling = DhcpHandling::Run;
    const rkSubnet theServed = vlanToSubnet("1", theVlan, {});
    ASSERT_TRUE(theServed.itsScopeInfo.has_value());
    EXPECT_EQ(theServed.itsScopeInfo->itsName, "Voice");
    EXPECT_EQ(theServed.itsScopeInfo->itsEnabled, 1u);
    // The scope holds the same path as its subnet, so the organization, network and VLAN can be
    // recovered from the scope alone with parseScopePath.
    EXPECT_EQ(theServed.itsScopeInfo->itsText4, theServed.itsID);
    EXPECT_EQ(theServed.itsScopeInfo->itsSuperscope, "");

    SingleLan theLan;
    theLan.subnetFirst = qvIPv6("192.168.128.0");
    theLan.subnetLast = qvIPv6("192.168.128.255");
    theLan.networkId = "N_2";
    theLan.dhcpHandling = SingleLanDhcpHandling::Run;
    const rkSubnet theSingle = lanToSubnet("1", ApplianceLan(theLan), {});
    EXPECT_EQ(theSingle.itsName, "192.168.128.0/24");
    EXPECT_EQ(theSingle.itsID, "v1/organizations/1/networks/N_2/singlelan");
    ASSERT_TRUE(theSingle.itsScopeInfo.has_value());
    EXPECT_EQ(theSingle.itsScopeInfo->itsName, "192.168.128.0/24");
    theLan.dhcpHandling = SingleLanDhcpHandling::DoNotRespond;
    EXPECT_FALSE(singleLanToSubnet("1", theLan, {}).itsScopeInfo.has_value());
}

// Fixed assignments are mapped first, then devices, and a device gets a reservation only if its
// address lies in the scope and has not been claimed before. The rows are arranged so that each is
// kept or dropped for its own reason; their order matters, because earlier rows claim addresses.
TEST(MerakiMapper, ScopeContentsTable) {
    const LogCapture theLog;
    LanDhcpData theDhcp;
    theDhcp.applianceIp = "192.168.1.1";
    theDhcp.reservedIpRanges = {{"192.168.1.200", "192.168.1.210", "printers"}, {"192.168.1.9", "192.168.1.5", "odd"}};
    theDhcp.fixedIpAssignments = {
        {"v6", "fe80::1", "02:00:00:00:00:01"},
        {"badmac", "192.168.1.20", "zz"},
        {"zero", "0.0.0.0", "02:00:00:00:00:02"},
        {"gateway", "192.168.1.1", "02:00:00:00:00:03"},
        {"outside", "10.9.9.9", "02:00:00:00:00:04"},
    };
    const std::vector<Device> theDevices = {
        device("mx", "02:00:00:00:01:01", ProductType::Appliance, "192.168.1.77"),  // on the appliance IP, taken
        device("ap1", "zz", ProductType::Wireless, "192.168.1.30"),              // refused: keeps ap2 off .30
        device("ap2", "02:00:00:00:01:03", ProductType::Wireless, "192.168.1.30"),
        device("", "02:00:00:00:01:04", ProductType::Switch, "192.168.1.31", "Q2-SW"),
        device("sw-out", "02:00:00:00:01:05", ProductType::Switch, "10.0.0.31"),
        device("sw-a", "02:00:00:00:01:06", ProductType::Switch, "192.168.1.40"),
        device("sw-b", "02:00:00:00:01:07", ProductType::Switch, "192.168.1.40"),
        device("cam", "02:00:00:00:01:08", ProductType::Camera, std::nullopt),
        device("zero", "02:00:00:00:01:09", ProductType::Camera, "0.0.0.0"),
    };
    const rkScopeInfo theContents = buildScopeContents(scope("192.168.1.0", "192.168.1.255"), theDhcp, theDevices);

    // Fatal on purpose, as the next lines index the pool. The pool is the subnet without its first
    // and last address: .0 to .255 becomes .1 to .254. Reserved ranges do not split it; they are
    // returned separately as exclusions.
    ASSERT_EQ(theContents.itsPools.size(), 1u);
    EXPECT_EQ(theContents.itsPools[0].itsFrom, qvIPv6("192.168.1.1"));
    EXPECT_EQ(theContents.itsPools[0].itsTo, qvIPv6("192.168.1.254"));
    ASSERT_EQ(theContents.itsExcludeRanges.size(), 2u);
    EXPECT_EQ(theContents.itsExcludeRanges[0], (qvIPRange{qvIPv6("192.168.1.200"), qvIPv6("192.168.1.210")}));
    // Passed unchecked, ends as given.
    EXPECT_EQ(theContents.itsExcludeRanges[1], (qvIPRange{qvIPv6("192.168.1.9"), qvIPv6("192.168.1.5")}));
    EXPECT_EQ(names(theContents), (std::vector<std::string>{"zero=0.0.0.0", "gateway=192.168.1.1", "outside=10.9.9.9",
                                                             "Q2-SW=192.168.1.31", "sw-a=192.168.1.40"}));
    // Index 1 is "gateway", because "zero" precedes it and the two dropped assignments leave no
    // gaps.
    EXPECT_EQ(theContents.itsReservations[1].itsClientIdentifier.kind(), qvReservationIdentifier::kMAC);
    EXPECT_EQ(theContents.itsReservations[1].itsClientIdentifier.value(), "02:00:00:00:00:03");

    // A record that cannot be mapped is logged and skipped, and the rest of the scope is still
    // built. The count ensures that it is reported once.
    EXPECT_EQ(theLog->count("Failed to map reservation badmac: "), 1u) << theLog->all();
    EXPECT_EQ(theLog->severityOf("Failed to map reservation badmac: "), level(0));
    EXPECT_EQ(theLog->severityOf("Failed to map device ap1: "), level(0));
    EXPECT_FALSE(theLog->contains("v6")) << "an IPv6 assignment is left out silently";

    // An appliance without applianceIp falls back to its lanIp.
    theDhcp.applianceIp.reset();
    // Emptied so that the result holds device reservations alone; otherwise "zero", "gateway" and
    // "outside" would be listed ahead of "mx".
    theDhcp.fixedIpAssignments.clear();
    const rkScopeInfo theFallback = buildScopeContents(scope("192.168.1.0", "192.168.1.255"), theDhcp, {theDevices[0]});
    EXPECT_EQ(names(theFallback), (std::vector<std::string>{"mx=192.168.1.77"}));
}

TEST(MerakiMapper, TinySubnetsHaveNoPool) {
    LanDhcpData theDhcp;
    EXPECT_TRUE(buildScopeContents(scope("10.0.0.4", "10.0.0.5"), theDhcp, {}).itsPools.empty());
    EXPECT_TRUE(buildScopeContents(scope("10.0.0.4", "10.0.0.4"), theDhcp, {}).itsPools.empty());
    const rkScopeInfo theSmallest = buildScopeContents(scope("10.0.0.4", "10.0.0.7"), theDhcp, {});
    ASSERT_EQ(theSmallest.itsPools.size(), 1u);
    EXPECT_EQ(theSmallest.itsPools[0].itsFrom, qvIPv6("10.0.0.5"));
    EXPECT_EQ(theSmallest.itsPools[0].itsTo, qvIPv6("10.0.0.6"));
}

// The way back from local types to Meraki records. Addresses become text, and a range is given a
// fixed comment because qvIPRange has only its two ends here.
TEST(MerakiMapper, ReverseConversions) {
    const ReservedIpRange theRange = toReservedIpRange(qvIPRange{qvIPv6("10.0.0.10"), qvIPv6("10.0.0.20")});
    EXPECT_EQ(theRange.start, "10.0.0.10");
    EXPECT_EQ(theRange.end, "10.0.0.20");
    EXPECT_EQ(theRange.comment, "Created through Velmora");

    qvDHCPReservation theReservation;
    theReservation.itsName = "printer";
    theReservation.itsAddresses = {qvIPv6("10.0.0.7"), qvIPv6("10.0.0.8")};
    // Given in upper case with dashes to show that the MAC is normalized to lower case with colons
    // on the way out.
    theReservation.itsClientIdentifier = qvReservationIdentifier("AA-BB-CC-DD-EE-0F", qvReservationIdentifier::kMAC, true);
    const FixedIpAssignment theAssignment = toFixedIpAssignment(theReservation);
    EXPECT_EQ(theAssignment.name, "printer");
    EXPECT_EQ(theAssignment.ip, "10.0.0.7");
    EXPECT_EQ(theAssignment.mac, "aa:bb:cc:dd:ee:0f");
    // No address gives an empty ip string and not an exception, so a caller that needs an address
    // has to check for it.
    theReservation.itsAddresses.clear();
    EXPECT_EQ(toFixedIpAssignment(theReservation).ip, "");
}

// The description becomes the host name, and the first and last seen times are carried as unparsed
// text in the lease's extra data.
TEST(MerakiMapper, ClientToLease) {
    NetworkClient theClient = client("1", "10.0.0.5", "2024-03-02T09:00:00Z");
    theClient.description = "laptop";
    const rkNetworkClient theLease = clientToLease(theClient);
    EXPECT_EQ(theLease.itsLease.itsIP, qvIPv6("10.0.0.5"));
    EXPECT_EQ(theLease.itsLease.itsHostName, "laptop");
    EXPECT_EQ(theLease.itsLease.itsClientIdentifier.value(), "02:00:00:00:00:01");
    ASSERT_TRUE(theLease.itsLease.itsExtra.has_value());
    EXPECT_EQ(theLease.itsLease.itsExtra->itsText1, "2024-02-01T00:00:00Z");
    EXPECT_EQ(theLease.itsLease.itsExtra->itsText2, "2024-03-02T09:00:00Z");
    EXPECT_TRUE(theLease.itsLease.itsExtra->itsFlag);
    EXPECT_TRUE(theLease.itsProperties.is_object() && theLease.itsProperties.empty());

    // The flag needs the exact status "Online"; the lower-case spelling counts as not online.
    theClient.status = "online";
    EXPECT_FALSE(clientToLease(theClient).itsLease.itsExtra->itsFlag);
    theClient.description.reset();
    EXPECT_EQ(clientToLease(theClient).itsLease.itsHostName, "");
    // The address is a precondition of clientToLease: without one the optional access throws.
    // clientsToLeases must leave such clients out, as the "d1" client in the next test shows.
    theClient.ip.reset();
    EXPECT_THROW(clientToLease(theClient), std::bad_optional_access);
    // The address is restored first, so that the exception expected next can come only from the
    // unreadable MAC.
    theClient.ip = "10.0.0.5";
    theClient.mac = "not a mac";
    EXPECT_THROW(clientToLease(theClient), qv::ex::InvalidReservationIdentifier);
}

// Several clients may report the same address, but the result has one lease for each. Clients
// without an address or with an empty VLAN, such as "d1" and "e1", give no lease, and one that
// fails to map is logged and skipped.
TEST(MerakiMapper, ClientsToLeasesOnePerAddress) {
    const LogCapture theLog;
    std::map<std::string, NetworkClient> theClients;
    // Keyed by id, so the mapper sees clients in id order however they were added: "b0" comes
    // before "b1" although it is added later.
    const auto add = [&](NetworkClient inClient) { theClients[inClient.id] = std::move(inClient); };
    // The later-seen holder wins, as times: a fraction or a date alone still compares right.
    add(client("a1", "10.0.0.5", "2024-03-02T09:00:00Z"));
    // Comparing these times as text would pick the wrong holder: "Z" sorts after ".", so
    // "09:00:00Z" would beat "09:00:00.500000Z". As times, "a3" is half a second later and wins.
    add(client("a2", "10.0.0.5", "2024-03-01T10:00:00Z"));
    add(client("a3", "10.0.0.5", "2024-03-02T09:00:00.500000Z"));
    // A tie goes to the first in id order; an unreadable time loses to any readable one.
    add(client("b1", "10.0.0.10", "2024-03-01"));
    // "2024-03-01" is read as midnight, the same instant as "b2", so "b1" keeps the address by
    // coming first. As text the longer "b2" would win, and "yesterday" would beat both.
    add(client("b2", "10.0.0.10", "2024-03-01T00:00:00Z"));
    add(client("b0", "10.0.0.10", "yesterday"));
    add(client("c1", "10.0.0.9", "2024-03-01T00:00:00Z"));
    add(client("d1", std::nullopt, "2024-03-01T00:00:00Z"));
    add(client("e1", "10.0.0.11", "2024-03-01T00:00:00Z", ""));
    NetworkClient theBad = client("f1", "10.0.0.12", "2024-03-01T00:00:00Z");
    theBad.mac = "zz";
    add(theBad);

    const std::vector<rkNetworkClient> theLeases = clientsToLeases(theClients);
    // Address and last-seen time together identify the winner, since the holders of a shared
    // address differ in their time text.
    std::vector<std::string> theSeen;
    for (const rkNetworkClient& theLease : theLeases)
        theSeen.push_back(theLease.itsLease.itsIP.toString(true) + " " + theLease.itsLease.itsExtra->itsText2);
    // Address-text order: "10.0.0.10" before "10.0.0.5" before "10.0.0.9".
    EXPECT_EQ(theSeen, (std::vector<std::string>{"10.0.0.10 2024-03-01", "10.0.0.5 2024-03-02T09:00:00.500000Z",
                                                 "10.0.0.9 2024-03-01T00:00:00Z"}));
    EXPECT_EQ(theLog->severityOf("Failed to map client f1 to lease: "), level(0)) << theLog->all();
    EXPECT_TRUE(clientsToLeases({}).empty());
}

// Events are grouped by client id and DHCP server address. Groups come out sorted by that pair,
// while events within a group keep their input order and are not sorted by time.
TEST(MerakiMapper, LeaseEventGroups) {
    const auto event = [](const char* inAt, const char* inClientId, const char* inMac, const char* inIp, const char* inServer) {
        NetworkEvent theEvent;
        theEvent.occurredAt = inAt;
        theEvent.clientId = inClientId;
        theEvent.clientMac = inMac;
        theEvent.eventData = {inIp, "10", inServer};
        return theEvent;
    };
    // "k1" talks to two servers and so forms two groups. Its "t1" comes before "t0" in the input
    // and must stay there. The last row has no MAC, address or server, yet it is kept under the
    // server address ::0.
    const std::vector<NetworkEvent> theEvents = {
        event("t3", "k2", "02:00:00:00:00:02", "10.0.0.6", "10.0.0.1"),
        event("t1", "k1", "02-00-00-00-00-01", "10.0.0.5", "10.0.0.2"),
        event("t2", "k1", "not-a-mac", "10.0.0.7", "10.0.0.1"),
        event("t0", "k1", "02:00:00:00:00:01", "10.0.0.5", "10.0.0.2"),
        event("t4", "k", "", "", ""),
    };
    const LeaseEventGroups theGroups = groupLeaseEvents(theEvents);
    std::vector<std::string> theKeys;
    for (const auto& [theKey, theList] : theGroups) {
        std::string theText = theKey.first + "@" + theKey.second.toString(true) + ":";
        for (const LeaseEvent& theEvent : theList) theText += " " + theEvent.itsText;
        theKeys.push_back(theText);
    }
    EXPECT_EQ(theKeys, (std::vector<std::string>{"k@::0: t4", "k1@10.0.0.1: t2", "k1@10.0.0.2: t1 t0", "k2@10.0.0.1: t3"}));
    // The front event is "t1", whose MAC was given with dashes; the identifier holds it with
    // colons.
    const LeaseEvent& theFirst = theGroups.at({"k1", qvIPv6("10.0.0.2")}).front();
    EXPECT_EQ(theFirst.itsAddress, qvIPv6("10.0.0.5"));
    EXPECT_EQ(theFirst.itsLocalAddress, qvIPv6("10.0.0.2"));
    EXPECT_EQ(theFirst.itsClientIdentifier.kind(), qvReservationIdentifier::kMAC);
    EXPECT_EQ(theFirst.itsClientIdentifier.value(), "02:00:00:00:00:01");
    // Text that does not parse as a MAC is not an error here: the event is kept with a generic
    // identifier holding the text unchanged. This differs from clientToLease, which throws.
    const LeaseEvent& theGeneric = theGroups.at({"k1", qvIPv6("10.0.0.1")}).front();
    EXPECT_EQ(theGeneric.itsClientIdentifier.kind(), qvReservationIdentifier::kGeneric);
    EXPECT_EQ(theGeneric.itsClientIdentifier.value(), "not-a-mac");
}

}  // namespace

namespace {

TEST(MerakiDhcpOptionType, RulesInOrder) {
    using meraki::DhcpOptionType;
    const struct {
        std::uint32_t type;
        const char* code;
        const char* value;
        bool array;
        DhcpOptionType expected;
    } kCases[] = {
        {4, "6", "10.0.0.1, 10.0.0.2", false, DhcpOptionType::Ip},
        {4, "6", "10.0.0.1, ns1", false, DhcpOptionType::Text},
        {4, "6", "0.0.0.0", false, DhcpOptionType::Text},
        {4, "6", "", false, DhcpOptionType::Ip},
        {4, "6", "10.0.0.1,10.0.0.2", true, DhcpOptionType::Ip},  // before the array rule
        {16, "26", "1500", false, DhcpOptionType::Integer},
        {16, "2", "3600", false, DhcpOptionType::Integer},
        {16, "23", "64", false, DhcpOptionType::Text},
        {16, "26", "1500", true, DhcpOptionType::Text},
        {8, "3", "10.0.0.1, 10.0.0.2", true, DhcpOptionType::Text},
        {8, "3", "10.0.0.1", false, DhcpOptionType::Ip},
        {512, "150", "10.0.0.1", false, DhcpOptionType::Ip},
        {1024, "150", "::2", false, DhcpOptionType::Ip},
        {32, "19", "1", false, DhcpOptionType::Text},
        {64, "100", "x", false, DhcpOptionType::Text},
        {2, "43", "0a0b", false, DhcpOptionType::Hex},
        {1, "15", "example.com", false, DhcpOptionType::Text},
        {0, "200", "x", false, DhcpOptionType::Text},
    };
    for (const auto& theCase : kCases) {
        // The array flag is not part of the trace, so the two rows for "16 26 1500" print the same
        // text; the expected type in the failure tells them apart.
        SCOPED_TRACE(std::to_string(theCase.type) + " " + theCase.code + " " + theCase.value);
        EXPECT_EQ(meraki::dhcpOptionType(theCase.type, theCase.code, theCase.value, theCase.array), theCase.expected);
    }
}

}  // namespace

namespace {

// An option is sent when its value is flagged, has a definition and differs from the default.
// Options follow the order of the values, not of the definitions, and codes lose their "::"
// prefix.
TEST(MerakiToDhcpOptions, FlaggedValuesWithADefinitionInValueOrder) {
    qvFieldDefList theDefinitions(5);
    theDefinitions[0].setIPOrHostDefinition("::6", "Name servers", "", "", false, false);
    theDefinitions[0].itsType |= qvFieldDef::type_array;
    theDefinitions[1].setIntegerDefinition("::26", "MTU", "", "", false, false, 68, 65535);
    // The one definition with a default, "64", which lets the values below show both a value that
    // equals it and one that does not.
    theDefinitions[2].setIntegerDefinition("::23", "TTL", "", "64", false, false, 1, 255);
    theDefinitions[3].setIPDefinition("::42", "NTP servers", "", "", false, false);
    theDefinitions[3].itsType |= qvFieldDef::type_array;
    theDefinitions[4].setStringDefinition("::15", "Domain", "", "", false, false, false, false);
    // Nine values give four options. "::6.1" and "::6.2" produce none of their own but are joined
    // with ", " under "::6", and "ns1" makes that list Text. Of the two "::23" rows, "64" is
    // dropped as the default and the empty one is sent.
    const qvDHCPOptionValueList theValues = {
        {"::26", "1500", true},
        {"::6", "", true},  // the array's own id empty: its elements are joined
        {"::6.1", "10.0.0.1", true},
        {"::6.2", "ns1", true},
        {"::42", "10.0.0.1, 10.0.0.2", true},
        {"::23", "64", true},        // equal to its default: nothing to send
        {"::23", "", true},          // empty: sent empty, the custom option goes
        {"::15", "example.com", false},  // not flagged
        {"::99", "x", true},         // no definition
    };
    const std::vector<DhcpOption> theOptions = toDhcpOptions(theValues, theDefinitions);
    // Fatal on purpose: the loop below runs to the size of the result, so a longer one would read
    // past the four expected rows.
    ASSERT_EQ(theOptions.size(), 4u);
    const struct {
        const char* code;
        DhcpOptionType type;
        const char* value;
    } kExpected[] = {
        {"26", DhcpOptionType::Integer, "1500"},
        {"6", DhcpOptionType::Text, "10.0.0.1, ns1"},
        {"42", DhcpOptionType::Text, "10.0.0.1, 10.0.0.2"},
        {"23", DhcpOptionType::Text, ""},
    };
    for (std::size_t i = 0; i < theOptions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(theOptions[i].code, kExpected[i].code);
        EXPECT_EQ(theOptions[i].type, kExpected[i].type);
        EXPECT_EQ(theOptions[i].value, kExpected[i].value);
    }
}

}  // namespace
