#pragma once
// The delegate of an ISC DHCP server on this host. Everything goes through the server's files
// and tools: dhcpd.conf parsed into a tree and written back through the server's own test, the
// lease file, and the restart script. The controller calls it from any command thread; every
// operation on the configuration holds the one ISC configuration mutex of the process.

#include "foundation/qvFileIdentity.h"
#include "isc/isc_lease_parser.h"
#include "isc/rkISCDHCPServerDelegateCommon.h"
#include "rkServerDelegate.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class rkISCDHCPServerDelegate4 : public rkServerDelegate, public rkISCDHCPServerDelegateCommon {
public:
    static constexpr std::uint32_t kCloudType = 30;
    static constexpr const char* kServerTypeText = "ISC";
    static constexpr const char* kDefaultConfigFile = "/etc/dhcpd.conf";
    static constexpr const char* kDefaultRestartScript = "scripts/restartdhcp.sh";

    using LeaseMap = std::map<qvIPv6, rkLease>;
    using AddressSet = std::set<qvIPv6>;

    explicit rkISCDHCPServerDelegate4(const rkServerInfo& inServerInfo);
    ~rkISCDHCPServerDelegate4() override;

    bool initialize() override;

    // ---- server and service -------------------------------------------------------------
    void getServerInfo(rkServerInfo& outInfo) override;
    int getServiceStatus() override;
    // 1 starts, 2 and 3 stop; a script that fails is 5376.
    void setServiceStatus(std::uint32_t inAction) override;
    void restartServer() override;
    const char* serverTypeText() const { return kServerTypeText; }

    // ---- forwarded to the configuration share -------------------------------------------
    void getServerProperties(qvDHCPOptionValueList& outValues) override;
    void setServerProperties(const qvDHCPOptionValueList& inValues, bool& outFlag) override;
    void getVendorAndUserClasses(std::vector<rkDHCPClass>& outVendorClasses, std::vector<rkDHCPClass>& outUserClasses,
                                 std::uint8_t inIPVersion) override;
    void getOptionsInfo(qvFieldDefList& outDefinitions, std::uint8_t inIPVersion) override;
    void createOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion) override;
    void updateOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion) override;
    void deleteOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion) override;
    void getFailoverPeers(std::vector<rkFailoverPeer>& outPeers) override;
    void backupConfiguration(qvNetWriter& ioWriter) override;
    void deleteGroup(const rkGroup& inGroup, bool inForce) override;
    // One record per configuration file, dhcpd.conf first. Set writes only those files (2049
    // for another name, or a new include outside the configuration directory), 5393 when one
    // changed since it was read; on any failure after the write the old files come back.
    void getAdvancedServerOptions(std::vector<orvoFileRecord>& outFiles) override;
    void setAdvancedServerOptions(const std::vector<orvoFileRecord>& inFiles) override;

    // ---- leases -------------------------------------------------------------------------
    void getAllLeases(std::vector<rkLease>& outLeases, std::uint8_t inIPVersion) override;
    void writeAllLeases(qvNetWriter& ioWriter, std::uint8_t inIPVersion) override;
    // The current leases strictly inside the subnet (its network and broadcast addresses aside);
    // 288 for an address without a subnet.
    std::vector<rkLease> getLeases(const rkScopeRef& inScope) override;
    void deleteLease(const qvIPv6& inScopeAddress, const qvIPv6& inLeaseAddress) override;
    // Every active, free, expired and bootp declaration of the lease file in file order, whose
    // time (starts, or ends for free and expired) is not before the time given.
    void getLeaseHistory(const qvDateTime& inSince, std::vector<rkLeaseHistoryEntry>& outEntries) override;
    // 5380 for an unknown scope and 2049 for a lease without an IPv4 address or a MAC address,
    // both before dhcpd is stopped; dhcpd is started again however the append ends.
    void createLeases(const qvIPv6& inScopeAddress, const std::vector<rkLease>& inLeases) override;
    // The declarations appended for the leases, each starting at the time given.
    static std::string makeLeaseBlocks(const std::vector<rkLease>& inLeases, const qvDateTime& inStarts);
    // The hosts made for the client (scope and group in the local fields) and its active,
    // reserved or bootp leases on addresses those hosts do not reserve.
    void getIPFromClientIdentifierReport(const std::string& inIdentifier, std::vector<qvDHCPReservation>& outReservations,
                                         std::vector<rkLeaseAddress>& outLeases) override;

    // ---- classes ------------------------------------------------------------------------
    void getClassNames(std::vector<std::string>& outNames) override;
    void getSubclasses(const std::string& inClassName, std::vector<std::string>& outSubclasses) override;
    void setSubclasses(const std::string& inClassName, const std::vector<std::string>& inSubclasses) override;

    // ---- scopes -------------------------------------------------------------------------
    std::vector<rkScope> getScopeList() override;
    void getScope(const qvIPv6& inScopeAddress, rkScope& outScope) override;
    void createScope(const rkScope& inScope) override;
    void updateScope(const rkScope& inNewScope, const rkScope& inOldScope, bool inFlag1, bool inFlag2) override;
    void enableScopes(const std::vector<qvIPv6>& inScopes, bool inEnable) override;
    void deleteScope(const rkScope& inScope) override;
    void getScopeProperties(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues) override;
    void setScopeProperties(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues) override;
    // 5380 for an address without a subnet; writes also when nothing changed.
    void markScopeNotAuthoritative(const qvIPv6& inScopeAddress);

    // ---- pools, ranges and permits ------------------------------------------------------
    std::vector<rkPool> getPools(const rkScopeRef& inScope) override;
    void createPool(const qvIPv6& inScopeAddress, const rkPool& inPool, std::string& outText,
                    const rkFailoverPeer& inPeer) override;
    void updatePool(const qvIPv6& inScopeAddress, const rkPool& inNewPool, const rkPool& inOldPool,
                    std::string& outText, const rkFailoverPeer& inPeer, bool inRemoveUnusedPeer) override;
    void deletePool(const qvIPv6& inScopeAddress, const rkPool& inPool, bool inRemoveUnusedPeer) override;
    void getPoolPermitList(const qvIPv6& inScopeAddress, const rkPool& inPool,
                           std::vector<rkPoolPermit>& outPermits) override;
    void setPoolPermitList(const qvIPv6& inScopeAddress, const rkPool& inPool,
                           const std::vector<rkPoolPermit>& inPermits) override;
    // Takes the peer off every pool of the scope that names it (exact name); for a secondary,
    // mode 1 then makes the scope not authoritative and mode 2 deletes it. True when a pool changed.
    bool detachFailoverFromScope(const rkFailoverPeer& inPeer, const qvIPv6& inScopeAddress, std::uint32_t inMode);
    // Turns a range directly in a subnet into a pool block holding it; the index is emptied.
    qvISCPosition convertRangeToPool(const qvISCPosition& inRange);

    // ---- failover relationships ---------------------------------------------------------
    void createFailoverRelationship(const rkFailoverRelationship& inRelationship) override;
    void updateFailoverRelationship(const rkFailoverRelationship& inRelationship) override;
    void removeFailoverRelationship(const std::string& inName, std::uint32_t inMode, std::uint8_t inFamily) override;
    void getFailoverRelationships(std::vector<rkFailoverRelationship>& outRelationships) override;
    void getFailoverRelationship(const std::string& inName, rkFailoverRelationship& outRelationship) override;
    void removeScopesFromFailoverRelationship(const std::string& inName, const std::vector<qvIPv6>& inScopes,
                                              std::uint32_t inMode) override;
    static rkFailoverRelationship relationshipFromPeer(const rkFailoverPeer& inPeer, const std::set<qvIPv6>& inScopes,
                                                       const std::string& inServerName, const qvIPv6& inServerAddress,
                                                       std::uint32_t inServiceStatus);
    // A new declaration above the first top-level subnet and the comments leading into it (at the
    // end of dhcpd.conf without one); 5390 for a name declared in any letter case. Writes nothing.
    void addFailoverPeerDeclaration(const rkFailoverPeer& inPeer);
    // The declaration of exactly that name as a record; 5389 when there is none.
    rkFailoverPeer findFailoverPeerRecord(const std::string& inName);
    // What a declaration writes bare: each address one IPv4 address or host name, split at most
    // 256 (2049 otherwise); the name goes through the dhcpd string rule.
    static void checkFailoverPeerRecord(const rkFailoverPeer& inPeer);
    std::set<qvIPv6> getFailoverScopes(const rkFailoverPeer& inPeer);
    // 8194 when no pool of the scope holds the address.
    bool isPoolInFailOver(const qvIPv6& inScopeAddress, const qvIPv6& inAddress);
    // ---- groups -------------------------------------------------------------------------
    void getGroupList(std::vector<rkGroup>& outGroups) override;
    void createGroup(const rkGroup& inGroup) override;
    void updateGroup(const rkGroup& inNewGroup, const rkGroup& inOldGroup) override;
    // The hosts directly in the named group's block (and its includes); 5379 when none.
    std::vector<qvDHCPReservation> getGroupReservations(const std::string& inGroupName);

    // ---- reservations -------------------------------------------------------------------
    std::vector<qvDHCPReservation> getAllReservations() override;
    std::vector<qvDHCPReservation> getReservations(const rkScopeRef& inScope) override;
    void createReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation, std::string& outText) override;
    void saveReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                         const qvDHCPReservation& inNewReservation, const qvDHCPReservation& inOldReservation,
                         std::string& outText) override;
    void deleteReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation, std::string& outText) override;
    std::vector<qvDHCPReservation> getSubnetReservations(const qvISCPosition& inScope);
    // The host whose name or (within a subnet of an address) identifier clashes; invalid when none.
    qvISCPosition findConflictingHost(const qvDHCPReservation& inReservation, const std::string* inOldName);
    // Shortens, splits or removes the ranges holding the addresses, in the tree only.
    void carveReservedAddresses(const qvDHCPReservation& inReservation);

    // ---- option values ------------------------------------------------------------------
    qvDHCPOptionValueList getOptions(const rkOptionLocation& inLocation) override;
    void setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues) override;
    // Edits the block's option statements and writes the configuration.
    void writeOptionValues(const qvISCPosition& inBlock, const qvDHCPOptionValueList& inValues);
    void getScopeOptionsReport(std::uint32_t inOptionCode, const std::string& inFirstKey, const std::string& inSecondKey,
                               std::uint32_t inMode, const std::string& inValue,
                               std::vector<rkScopeOptionsReportEntry>& outEntries) override;

    // ---- the common share's table -------------------------------------------------------
    qvMemMutex* getConfigMutex() override;
    const std::set<std::int32_t>& getIndexedStatementTypes() override;
    // The built-in DHCPv4 definitions without option 160, and both name maps.
    void rebuildOptionDefinitions() override;
    qvFieldDefList& getOptionDefinitions() override;

    // ---- lookups (mutex held, configuration loaded) -------------------------------------
    static bool parseRange(const std::string& inValue, qvIPv6& outFrom, qvIPv6& outTo);
    static bool parseSubnet(const std::string& inName, const std::string& inValue, qvIPv6& outFirst, qvIPv6& outLast);
    // Every item a set IPv4 address; the ones before the first that is not stay in the output.
    static bool parseAddressList(const std::string& inText, std::vector<qvIPv6>& outAddresses);
    qvISCPosition findScope(const qvIPv6& inScopeAddress);
    qvISCPosition findOverlappingRange(const qvIPRange& inRange, const qvIPRange& inExcept);
    bool findRangesContaining(const std::vector<qvIPv6>& inAddresses, std::vector<rkPool>& outPools,
                              std::vector<qvISCPosition>& outRanges);
    qvISCPosition findRangeInScope(const qvIPv6& inScopeAddress, const rkPool& inPool);
    qvISCPosition findPoolFailover(const qvISCPosition& inPoolOrRange);
    std::vector<rkPool> getScopePools(const qvISCPosition& inScope);
    std::vector<qvDHCPReservation> getHostsUnder(const qvISCPosition& inBlock);
    qvDHCPReservation readHostReservation(const qvISCPosition& inHost);
    qvISCPosition findHostByAddress(const qvIPv6& inAddress);
    // Every fixed address of a host, ascending, each once.
    void collectFixedAddresses(std::vector<std::uint32_t>& outAddresses);
    // The subnet's own state, else its shared network's, else the global one.
    bool isSubnetAuthoritative(const qvISCPosition& inScope, bool inGlobal);
    // The unquoted name of the nearest shared network above, empty when none.
    std::string superscopeOf(const qvISCPosition& inScope);
    // Counts with the current lease addresses and the reserved addresses given (ascending, as
    // host-order numbers), or read here when null.
    void countScopeAddresses(const qvISCPosition& inScope, std::uint32_t& outAvailable, std::uint32_t& outUsed,
                             const std::vector<std::uint32_t>* inLeases, const std::vector<std::uint32_t>* inReserved);
    // The lease file's states, brought up to the file (mutex held).
    const rkISCLeaseStates& refreshLeaseStates();

private:
    // A configuration file as getAdvancedServerOptions handed it out.
    struct FileAsRead {
        qvFileIdentity itsIdentity;
        std::vector<std::uint8_t> itsDigest;
    };
    // Whether the record's file is still the one handed out; 1544 when it cannot be examined.
    // outChecked: the file as found, for its replacement to be held to.
    bool isAsHandedOut(const orvoFileRecord& inRecord, qvFileIdentity& outChecked) const;

    // Scope address sets by peer name, one pass over the subnets' pools; the lease file is not read.
    std::map<std::string, std::set<qvIPv6>> failoverScopesByPeer();
    // The pool references (failover statements without a block) to the peer, any letter case.
    std::size_t countPeerReferences(const std::string& inName);
    qvISCPosition requireScope(const qvIPv6& inScopeAddress);
    // The subnet's own deciding statement (invalid when none).
    qvISCPosition ownDecidingStatement(const qvISCPosition& inScope);
    void addScopeForFirstInterface();

    std::map<std::string, FileAsRead> itsOptionFilesAsRead;
    // Kept between scope lists, under the configuration mutex.
    rkISCLeaseStates itsLeaseStates;
};
