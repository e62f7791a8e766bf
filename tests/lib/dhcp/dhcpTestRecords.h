#pragma once
// Records with every field set, the same values as tests/lib/dhcp/dhcp_samples.py holds, and the
// small helpers that turn records into payload bytes and back.

#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCloudTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "dhcp/rkNetTypes.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace dhcptest {

template <typename T>
std::string bytesOf(const T& inRecord) {
    qvDynamicNetWriter theWriter;
    theWriter << inRecord;
    return std::string(reinterpret_cast<const char*>(theWriter.data()), theWriter.length());
}

// Reads the record from the bytes into inStart and expects the whole payload consumed.
template <typename T>
T readFrom(const std::string& inBytes, T inStart = T()) {
    qvNetReader theReader(inBytes.data(), static_cast<std::uint32_t>(inBytes.size()));
    theReader >> inStart;
    EXPECT_EQ(theReader.remaining(), 0u);
    return inStart;
}

inline std::string hexOf(const std::string& inBytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string theHex;
    for (unsigned char c : inBytes) {
        theHex += kDigits[c >> 4];
        theHex += kDigits[c & 15];
    }
    return theHex;
}

inline std::string unhex(const std::string& inHex) {
    std::string theBytes;
    for (std::size_t i = 0; i + 1 < inHex.size(); i += 2)
        theBytes += static_cast<char>(std::stoi(inHex.substr(i, 2), nullptr, 16));
    return theBytes;
}

inline qvIPv6 ip(const char* inText) { return qvIPv6(inText); }

inline rkScope sampleScope() {
    rkScope s;
    s.itsAddress = ip("10.1.0.0");
    s.itsLastAddress = ip("10.1.0.255");
    s.itsValue1 = 1;
    s.itsValue2 = -2;
    s.itsValue3 = 3;
    s.itsServerAddress = ip("192.0.2.10");
    s.itsName = "office";
    s.itsDescription = "second floor";
    s.itsEnabled = 1;
    s.itsSuperscope = "campus";
    s.itsAvailable = 200;
    s.itsUsed = 54;
    s.itsValue4 = -1;
    s.itsText4 = "pool office";
    return s;
}

inline rkPool samplePool() {
    rkPool p;
    p.itsFrom = ip("10.1.0.10");
    p.itsTo = ip("10.1.0.200");
    p.itsFailoverPeer = "dhcp-pair";
    p.itsText2 = "pool two";
    p.itsFailoverRole = "primary";
    return p;
}

inline qvDHCPReservation sampleReservation() {
    qvDHCPReservation r;
    r.itsName = "printer";
    r.itsAddresses = {ip("2001:db8::10"), ip("10.1.0.5")};
    r.itsClientIdentifier = qvReservationIdentifier("00:01:00:01:aa:bb\t7", qvReservationIdentifier::kDUID, false);
    r.itsDescription = "hall printer";
    r.itsProtocol = "";
    r.itsDdnsHostName = "printer.example.";
    r.itsFilename = "boot.img";
    r.itsServerName = "tftp";
    r.itsNextServer = "10.1.0.2";
    return r;
}

inline rkScopeInfo sampleScopeInfo() {
    return rkScopeInfo(sampleScope(), {samplePool()}, {{ip("10.1.0.20"), ip("10.1.0.30")}}, {sampleReservation()});
}

inline rkScopeRef sampleScopeRef() {
    rkScopeRef r;
    r.itsAddress = ip("10.1.0.0");
    r.itsLastAddress = ip("10.1.0.255");
    r.itsText = "/networks/N_1/vlans/10";
    return r;
}

inline rkLease sampleLease() {
    rkLease l;
    l.itsIP = ip("10.1.0.44");
    l.itsHostName = "laptop";
    l.itsText2 = "t2";
    l.itsExpires = "2026/12/20 10:00:00";
    l.itsText4 = "t4";
    l.itsState = "active";
    l.itsClientIdentifier = qvReservationIdentifier("AA:BB:CC:DD:EE:FF", qvReservationIdentifier::kMAC, false);
    l.itsExtra = rkLeaseExtra{"x1", "x2", true};
    return l;
}

inline rkLeaseAddress sampleLeaseAddress() { return {sampleLease(), ip("10.1.0.0")}; }

inline rkNetworkClient sampleNetworkClient() {
    rkNetworkClient c;
    c.itsLease = sampleLease();
    c.itsProperties = nlohmann::json{{"os", "linux"}, {"vlan", 10}};
    return c;
}

inline rkScopeLeaseHistoryEntry sampleScopeLeaseHistoryEntry() {
    rkScopeLeaseHistoryEntry e;
    e.itsText = "seen";
    e.itsAddress = ip("10.1.0.45");
    e.itsClientIdentifier = qvReservationIdentifier("01aabbcc", qvReservationIdentifier::kClientID, false);
    return e;
}

inline rkScopeLeaseHistory sampleScopeLeaseHistory() {
    rkScopeLeaseHistory h;
    h.itsEntries = {sampleScopeLeaseHistoryEntry(), sampleScopeLeaseHistoryEntry()};
    h.itsEntries[1].itsText = "again";
    h.itsLease = sampleLease();
    return h;
}

inline rkGroup sampleGroup() {
    rkGroup g;
    g.itsNumber = 3;
    g.itsServerAddress = ip("192.0.2.10");
    g.itsScopeAddress = ip("10.1.0.0");
    g.itsGroupID = 12;
    g.itsGroupName = "printers";
    g.itsParentGroupID = -1;
    g.itsParentGroupName = "devices";
    return g;
}

inline rkNetwork sampleNetwork() {
    rkNetwork n;
    n.itsName = "vpc-main";
    n.itsID = "vpc-0abc";
    n.itsRanges = {{ip("10.0.0.0"), ip("10.0.255.255")}, {ip("2001:db8::"), ip("2001:db8::ffff")}};
    n.itsProperties = nlohmann::json{{"region", "eu-west-1"}};
    return n;
}

inline rkSubnet sampleSubnet() {
    rkSubnet s;
    s.itsName = "subnet-a";
    s.itsID = "subnet-0a";
    s.itsAddress = ip("10.1.0.0");
    s.itsLastAddress = ip("10.1.0.255");
    s.itsScopeInfo = sampleScopeInfo();
    s.itsNetworkText = "vpc-0abc";
    s.itsProperties = nlohmann::json{{"zone", "a"}};
    return s;
}

inline rkCloudState sampleCloudState() {
    rkCloudState c;
    c.itsNetworks.insert(sampleNetwork());
    rkNetwork theOther = sampleNetwork();
    theOther.itsName = "vpc-aux";
    c.itsNetworks.insert(theOther);
    rkSubnet theBare = sampleSubnet();
    theBare.itsScopeInfo.reset();
    c.itsSubnets["vpc-0abc"] = {sampleSubnet(), theBare};
    c.itsSubnets["vpc-0aux"] = {};
    c.itsClients["N_1"] = {sampleNetworkClient()};
    return c;
}

inline rkServerInfo sampleServerInfo() {
    rkServerInfo s;
    s.itsID = 17;
    s.itsName = "router-1";
    s.itsAddress = ip("192.0.2.1");
    s.itsLocal = true;
    s.itsVersionText = "Cisco IOS 15.2";
    s.itsServerType = DHCPServerType::ciscoIOS;
    s.itsServerSubType = 50;
    s.itsCloudType = qv::CloudType::aws;
    s.itsManageIPv6 = false;
    s.itsValue1 = 7;
    s.itsValue2 = 9;
    s.itsConnectionTexts = {"admin", "pw", "enable", "fourth"};
    s.itsRunning = true;
    return s;
}

inline rkFailoverRelationship sampleRelationship() {
    rkFailoverRelationship f;
    f.itsName = "dhcp-pair";
    f.itsPrimaryServer = "dhcp-a";
    f.itsSecondaryServer = "dhcp-b";
    f.itsText4 = "t4";
    f.itsPrimaryAddress = ip("192.0.2.1");
    f.itsSecondaryAddress = ip("2001:db8::2");
    f.itsMclt = 3600;
    f.itsSplitPercent = 50;
    f.itsExtraNumberA = 11;
    f.itsPrimaryPort = 647;
    f.itsSecondaryPort = 847;
    f.itsLoadBalanceMaxSeconds = 3;
    f.itsMaxResponseDelay = 30;
    f.itsMaxUnackedUpdates = 10;
    f.itsServerType = 1;
    f.itsMode = 1;
    f.itsState = 3;
    f.itsExtraNumberB = 5;
    f.itsScopes = {ip("10.1.0.0"), ip("10.2.0.0")};
    f.itsExtraByte = 9;
    return f;
}

inline rkFailoverPeer sampleFailoverPeer() {
    rkFailoverPeer p;
    p.itsName = "dhcp-pair";
    p.itsPrimary = false;
    p.itsAddress = "192.0.2.2";
    p.itsPort = 648;
    p.itsPeerAddress = "192.0.2.1";
    p.itsPeerPort = 848;
    p.itsMaxResponseDelay = 31;
    p.itsMaxUnackedUpdates = 11;
    p.itsMclt = 1800;
    p.itsSplit = 200;
    p.itsLoadBalanceMaxSeconds = 5;
    return p;
}

inline rkPeerInfo samplePeerInfo() { return {"server2", "http://192.0.2.2:8000/", "standby", "hot-standby"}; }

inline rkPoolPermit samplePoolPermit() { return {permitType_classMembers, accessType_deny, "phones"}; }

inline rkDHCPClass sampleDHCPClass() { return {"vendor", "MSFT 5.0", "Windows"}; }

inline rkClientClass sampleClientClass() {
    rkClientClass c;
    c.itsName = "phones";
    c.itsTest = "substring(option vendor-class-identifier, 0, 5) = \"phone\"";
    c.itsNextServer = ip("10.1.0.2");
    c.itsServerHostname = "tftp.example";
    c.itsBootFileName = "phone.cfg";
    c.itsFailoverRole = "t6";
    c.itsAssignments = {{ip("10.1.0.0"), samplePool()}};
    return c;
}

inline rkPolicy samplePolicy() {
    rkPolicy p;
    p.itsName = "policy";
    p.itsText2 = "t2";
    p.itsValue3 = 3;
    p.itsFlag4 = true;
    p.itsConditions = {{1, 2, 3, 4, 5, "six", "seven"}};
    p.itsLinks = {{-1, 0}, {7, 8}};
    p.itsRanges = {{ip("10.1.0.1"), ip("10.1.0.9")}};
    p.itsFlagA = true;
    p.itsFlagB = false;
    p.itsFlagC = true;
    p.itsFlagD = false;
    p.itsFlagE = false;
    p.itsFlagF = true;
    p.itsText = "text";
    p.itsValue16 = 16;
    p.itsValue32 = 32;
    return p;
}

inline rkLeaseHistoryEntry sampleLeaseHistoryEntry() {
    rkLeaseHistoryEntry e;
    e.itsKind = rkLeaseHistoryEntry::kActive;
    e.itsTime = qvDateTime(1766137200u);
    e.itsDescription = "Expires: 2026/12/20 10:00:00";
    e.itsText2 = "l2";
    e.itsText3 = "l3";
    e.itsText4 = "l4";
    return e;
}

inline rkInheritedOptionsQuery sampleInheritedOptionsQuery() {
    rkInheritedOptionsQuery q;
    q.itsScopeAddress = ip("10.1.0.0");
    q.itsGroupName = "printers";
    q.itsReservation = sampleReservation();
    q.itsPool = samplePool();
    q.itsSuperscopeName = "campus";
    q.itsValues = {{"::3", "10.1.0.1", false}, {"::6", "", true}};
    return q;
}

inline rkScopeOptionsReportEntry sampleScopeOptionsReportEntry() {
    return {ip("10.1.0.0"), "office", "10.1.0.1", true};
}

inline rkReconcileEntry sampleReconcileEntry() { return {ip("10.1.0.4"), ip("10.1.0.5"), 513}; }

inline rkScopeError sampleScopeError() { return rkScopeError(ip("10.1.0.0"), 8194, "Lease outside any pool"); }

inline rkTextPair sampleTextPair() { return {"first", "second"}; }

inline rkSingleText sampleSingleText() { return {"only"}; }

}  // namespace dhcptest
