#pragma once
// The converters between Kea's JSON documents and the DHCP records: subnets, pools,
// reservations and client classes; leases; the global parameters with their server-properties
// form; the lease database and control socket settings; the version text; the
// high-availability setup. Static and stateless: the callers hold the delegate's mutex where
// they work on a cached configuration.
//
// Keys are compared exactly. A required key that is missing raises the JSON library's
// out-of-range error and a value of the wrong kind its type error, unless a converter says it
// turns them into one of its own. A converter that throws leaves its output partly filled.

#include "dhcp/qvDHCPLeaseTypes.h"
#include "foundation/qvDate.h"
#include "foundation/qvDateTime.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkNetTypes.h"
#include "datastruct/qvField.h"
#include "kea/rkKeaRecords.h"
#include "kea/rkKeaUtils.h"
#include "settings/orvoFileRecord.h"

#include <cstdint>
#include <functional>
#include <set>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The configuration of one address family of one Kea server, as config-get returns it, and
// every read and edit of it. Besides the converters below (static), an object holds one
// document: {family: {subnet list, "user-context": {disabled list}, ...}}. Disabled subnets stay
// in "user-context", which the service does not read, so that enabling them again keeps their
// pools and reservations. Positions returned by the lookups are valid until the next edit.
//
// An edit that throws clears itsLoaded and itsConfigHash: the document may be half-edited, and
// the next operation must fetch what the service holds instead of pushing it.
// The user-defined options of a document and the option spaces they use.
struct rkKeaOptionDefinitions {
    qvFieldDefList itsDefinitions;
    std::vector<rkKeaOptionSpace> itsVendorClasses;
};

class rkKeaConfig {
public:
    using json = nlohmann::json;

    // Where a subnet entry lies: its list and its index there; itsNetwork is the shared
    // network holding the list, or null.
    struct SubnetPosition {
        json* itsList = nullptr;
        std::size_t itsIndex = 0;
        json* itsNetwork = nullptr;
        json& entry() const { return (*itsList)[itsIndex]; }
    };

    // Family 6 selects the DHCPv6 names, any other value DHCPv4.
    explicit rkKeaConfig(std::uint8_t inFamily = 4);

    // ---- The document ---------------------------------------------------------------------
    // Keeps only the family's member of the fetched value (an empty object without one).
    void setConfig(json inFetched);
    void normalizeDocument();
    json toJson() const { return itsConfig; }
    static std::optional<std::uint8_t> detectFamily(const json& inValue);
    // Throws qv::ex::DHCPObjectNotFound unless the value holds "Dhcp4" or "Dhcp6".
    static void checkRootNode(const json& inValue);
    static std::optional<std::uint8_t> familyFromService(const std::string& inService);
    rkKeaControlSocket getControlSocket() const;
    std::uint8_t family() const { return itsFamily; }
    const std::string& serviceTag() const { return itsServiceTag; }

    // ---- Lookups --------------------------------------------------------------------------
    // The family object and its lists; null where a member on the path is missing.
    json& familyObject() { return itsConfig[itsFamilyKey]; }
    const json& familyObject() const { return itsConfig.at(itsFamilyKey); }
    json* activeSubnets();
    json* disabledSubnets();
    json* sharedNetworks();
    const json* activeSubnets() const;
    const json* disabledSubnets() const;
    const json* sharedNetworks() const;
    // Active list, disabled list, then each shared network; qv::ex::DHCPError when none.
    SubnetPosition findSubnet(const qvIPv6& inScopeAddress);
    const json& findSubnet(const qvIPv6& inScopeAddress) const;
    // The index of the first entry whose "subnet" starts at the address; the list's size when
    // none does. A "subnet" text that is no range matches nothing.
    static std::size_t findSubnetInList(const json& inList, const qvIPv6& inScopeAddress);
    bool hasScope(const qvIPv6& inScopeAddress) const;
    rkScope getScope(const qvIPv6& inScopeAddress) const;
    std::uint64_t getSubnetId(const qvIPv6& inScopeAddress) const;
    json getSubnetJson(const qvIPv6& inScopeAddress) const;
    json& findClientClass(const std::string& inName);
    const json& findClientClass(const std::string& inName) const;
    json getClientClassJson(const std::string& inName) const;
    json* findSharedNetwork(const std::string& inName);
    const json* findSharedNetwork(const std::string& inName) const;
    // The shared network whose values a subnet inherits: the one holding it, or for a disabled
    // subnet the one it remembers; null when it inherits from the global level only.
    const json* networkOfSubnet(const SubnetPosition& inPosition) const;

    // ---- Scopes ---------------------------------------------------------------------------
    // Every subnet: active, disabled (with the superscope it remembers), then each network's.
    std::vector<rkKeaSubnetContents> getScopesWithContents() const;
    void createScope(const rkScope& inScope);
    void deleteScope(const qvIPv6& inScopeAddress);
    void removeSubnet(const qvIPv6& inScopeAddress);
    void setScopeEnabled(const qvIPv6& inScopeAddress, bool inEnabled);
    void setScopesEnabled(const std::vector<qvIPv6>& inScopeAddresses, bool inEnabled);
    void changeSuperscope(const qvIPv6& inScopeAddress, const std::string& inNewSuperscope,
                          const std::string& inPreviousSuperscope);
    // A disabled entry goes to the disabled list, remembering the superscope as
    // "disabledSuperscope"; the service refuses "disabledScope" in its own lists.
    void insertSubnet(json inEntry, bool inEnabled, const std::string& inSuperscope);
    void addSubnetToSharedNetwork(json inEntry, const std::string& inSuperscope);
    json makeSharedNetwork(const std::string& inSuperscope, json inEntry) const;
    void ensureSharedNetworkList();
    std::uint32_t nextSubnetId() const;

    // ---- Shared networks ------------------------------------------------------------------
    // Every subnet read as a scope with its superscope, in the order of getScopesWithContents.
    std::vector<rkScope> getAllScopes() const;
    bool hasSharedNetwork(const std::string& inName);
    // Moves the network's subnets to the end of the active list and erases the network; a
    // disabled scope that would return to it forgets it. qv::ex::Exception<288> when none.
    void removeSuperscope(const std::string& inName);
    // Empties every subnet list; the lists and the networks stay.
    void removeAllSubnets();

    // ---- Reservations ---------------------------------------------------------------------
    std::vector<qvDHCPReservation> getReservations(const qvIPv6& inScopeAddress) const;
    // The subnet's member of that name; qv::ex::Exception<261> unless it is an array.
    static json& getSubnetArray(const std::string& inName, json& ioSubnet);
    // The index of the entry with the reservation's identifier; qv::ex::Exception<261> when none.
    static std::size_t findReservation(const json& inList, const qvDHCPReservation& inReservation);
    void addReservation(const qvDHCPReservation& inReservation, const qvIPv6& inScopeAddress);
    // Rewrites the identifier (the only one left in the entry), the addresses and the host
    // name; every other member stays.
    void updateReservation(const qvDHCPReservation& inNew, const qvDHCPReservation& inPrevious,
                           const qvIPv6& inScopeAddress);
    bool removeReservation(const qvDHCPReservation& inReservation, const qvIPv6& inScopeAddress);

    // ---- Pools ----------------------------------------------------------------------------
    // The subnet's pools, each class's failover role decided by the HA setup.
    std::vector<rkPool> getPools(const qvIPv6& inScopeAddress) const;
    // "primary", "secondary" or empty. The two servers are told apart by their HA roles, not
    // by their place in the setup, so that both servers' documents give the same answer.
    std::string getPoolFailoverRole(const rkClientClass& inClass) const;
    // The index in the subnet's "pools" of the entry with exactly the pool's range; the size
    // of "pools" when none. qv::ex::Exception<261> when the subnet has no "pools".
    static std::size_t findPool(const json& inSubnet, const rkPool& inPool);
    void addPool(const rkPool& inPool, const qvIPv6& inScopeAddress);
    void updatePool(const rkPool& inNew, const rkPool& inPrevious, const qvIPv6& inScopeAddress);
    void removePool(const rkPool& inPool, const qvIPv6& inScopeAddress);

    // ---- Server, scope and superscope parameters -------------------------------------------
    // Property lists come back unflagged; the setters apply only flagged entries, in order, and
    // leave the entries before a failing one applied.
    qvDHCPOptionValueList getServerProperties() const;
    json getServerPropertiesAsJson() const;
    bool setServerProperties(const qvDHCPOptionValueList& inProperties);
    // Merges the members into the family object. "control-socket-name" and "control-socket-type"
    // become the "control-socket" object (Kea refuses them as members of their own), and a
    // "valid-lifetime" of 4294967295 (the reader's "none") is not merged where the family object
    // has none, so that a read fed back cannot make leases infinite.
    void setGlobalParameters(const json& inParameters);
    void getScopeProperties(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& ioProperties) const;
    void setScopeProperties(const qvDHCPOptionValueList& inProperties, const qvIPv6& inScopeAddress);
    qvDHCPOptionValueList getSharedNetworkProperties(const std::string& inName);
    void setSharedNetworkProperties(const qvDHCPOptionValueList& inProperties, const std::string& inName);
    static void readRelayAddresses(const json& inObject, qvDHCPOptionValueList& ioProperties);
    static void writeRelayAddresses(json& ioObject, const std::string& inText);
    // A blank value erases the member; false, the object unchanged, for a value of the wrong kind.
    static bool setBoolParameter(const std::string& inKey, const std::string& inValue, json& ioObject);
    static bool setUIntParameter(const std::string& inKey, const std::string& inValue, json& ioObject);
    static void setStringParameter(const std::string& inKey, const std::string& inValue, json& ioObject);
    // The whole document as the "[kea-dhcp4]" or "[kea-dhcp6]" file; passwords are masked.
    orvoFileRecord getAdvancedServerOptions() const;

    // ---- Option data at every level --------------------------------------------------------
    // The object of the level the location names (rkKeaUtils::getOptionLocationType): a pool,
    // a reservation (searched in the active subnets and then the networks' when the scope
    // address is unset), a subnet, a client class, a shared network or the family object.
    json& findOptionLocation(const qvIPv6& inScopeAddress, const qvDHCPReservation& inReservation,
                             const rkPool& inPool, const std::string& inClassName,
                             const std::string& inSharedNetworkName);
    const json& findOptionLocation(const qvIPv6& inScopeAddress, const qvDHCPReservation& inReservation,
                                   const rkPool& inPool, const std::string& inClassName,
                                   const std::string& inSharedNetworkName) const;
    // A copy of the location's "option-data"; null when it has none.
    json getOptionData(const qvIPv6& inScopeAddress, const qvDHCPReservation& inReservation, const rkPool& inPool,
                       const std::string& inClassName, const std::string& inSharedNetworkName) const;
    // Replaces the entries of the flagged values that have a definition. On a DHCPv4 document
    // "::51" sets the lifetimes (server, scope and superscope only) and "::82" the relay
    // addresses (scope and superscope only) instead of an entry.
    void writeOptionData(const qvIPv6& inScopeAddress, const qvDHCPReservation& inReservation, const rkPool& inPool,
                         const std::string& inClassName, const std::string& inSharedNetworkName,
                         const qvDHCPOptionValueList& inValues, const qvFieldDefList& inDefinitions);
    // Erases the entries named by one of the names, or, without a name, whose space and code
    // form one of the ids. Null: nothing to do.
    static void removeReplacedOptionData(json& ioOptionData, const std::set<std::string>& inIDs,
                                         const std::set<std::string>& inNames);
    // A copy of the object whose parameters the subnet inherits: the family object or its network.
    json getSubnetParent(const qvIPv6& inScopeAddress) const;
    // Sets "valid-lifetime" and widens "min-valid-lifetime" and "max-valid-lifetime" to it.
    static void setValidLifetime(std::uint32_t inSeconds, json& ioObject);

    // ---- Option definitions -----------------------------------------------------------------
    rkKeaOptionDefinitions getOptionDefinitions() const;
    // The index in "option-def" of the entry with the definition's space and name.
    std::optional<std::size_t> findOptionDefinition(const qvFieldDef& inDefinition) const;
    void createOptionDefinition(const qvFieldDef& inDefinition);
    // Matched by space and name: the code, type and array form change, and the new code reaches
    // every option-data entry of the option.
    void updateOptionDefinition(const qvFieldDef& inDefinition);
    // Removes the option's data at every level, then its entry.
    void deleteOptionDefinition(const qvFieldDef& inDefinition);
    // Every object that can carry "option-data", in one walk: the family object, each subnet
    // (active, disabled, then each network's) followed by its reservations and pools, each
    // client class, each shared network.
    void forEachOptionLocation(const std::function<void(json&)>& inOperation);

    // ---- Client classes ---------------------------------------------------------------------
    // Every class in list order with the subnets and pools (active, disabled and the networks')
    // that name it and its failover role.
    std::vector<rkClientClass> getClientClasses() const;
    // qv::ex::Exception<16555> for a name that is taken (compared byte for byte).
    void createClientClass(const rkClientClass& inClass);
    // Rewrites the entry (empty members erased, others such as "option-data" kept); a new name
    // reaches every subnet, pool and shared network naming the old one, and may not be taken.
    void updateClientClass(const rkClientClass& inClass, const std::string& inPreviousName);
    // Erases the entry and every "client-class" naming it, shared networks' included: a network
    // bound to a missing class would serve nobody.
    void removeClientClass(const std::string& inName);
    // The active and the networks' subnets naming the class themselves or in a pool, ascending.
    std::vector<qvIPv6> findClientClassAssignments(const std::string& inName) const;
    // True when a shared network or a disabled subnet (or one of its pools) names the class:
    // references that no subnet command reaches.
    bool namesClientClassBeyondActiveSubnets(const std::string& inName) const;
    void assignClientClassToScope(const qvIPv6& inScopeAddress, const std::string& inName);
    void assignClientClassToPool(const rkPool& inPool, const std::string& inName, const qvIPv6& inScopeAddress);
    void assignClientClassToSuperscope(const std::string& inSuperscopeName, const std::string& inName);
    std::string getClientClassByScope(const qvIPv6& inScopeAddress) const;
    std::string getClientClassByPool(const rkPool& inPool, const qvIPv6& inScopeAddress) const;
    std::string getClientClassBySuperscope(const std::string& inSuperscopeName) const;

    // ---- High availability ------------------------------------------------------------------
    // Writes the relationship's configuration object into the HA library's entry, adding that
    // entry and the lease-commands one where missing. Refuses (261) a relationship of which
    // this server is neither peer, and (289) an HA entry that already holds a configuration.
    void createHARelationship(const rkFailoverRelationship& inRelationship, const std::string& inThisServerName);
    // Erases the configuration object of the relationship's name, and the HA library's entry
    // when that leaves it without one: the service refuses such an entry. Lease commands stay.
    void removeHARelationship(const rkFailoverRelationship& inRelationship);
    // "HA_server1" and "HA_server2" of a load-balancing relationship; true when one was added
    // (or removed).
    bool addHAClientClasses(const rkFailoverRelationship& inRelationship);
    // Whether either of those classes is missing (whatever the relationship's mode).
    bool lacksHAClientClasses() const;
    bool removeHAClientClasses(const rkFailoverRelationship& inRelationship);
    rkKeaHAConfig getHighAvailability() const;

    std::string itsConfigHash;
    bool itsLoaded = false;

    // ---- Subnets, pools, reservations, client classes -------------------------------------
    // The addresses, the enabled flag ("disabledScope" of the entry) and the placeholder name
    // and description; the other members stay as the caller set them.
    static void readScope(const json& inSubnet, rkScope& ioScope);
    static std::uint64_t readSubnetId(const json& inSubnet);
    static void readPools(const json& inSubnet, std::vector<rkPool>& ioPools);
    static void readPool(const json& inPool, rkPool& outPool);
    static void writePool(json& ioPool, const rkPool& inPool);
    // True for an address other than 0.0.0.0, false for 0.0.0.0 (which is stored all the same).
    static bool readAddress(const json& inValue, qvIPv6& outAddress);
    static void readReservationIdentifier(const json& inReservation, qvReservationIdentifier& outIdentifier);
    static void readReservation(const json& inReservation, qvDHCPReservation& outReservation);
    static void readReservations(const json& inSubnet, std::vector<qvDHCPReservation>& ioReservations);
    static void readClientClass(const json& inClass, rkClientClass& ioClass);
    static void readClientClasses(const json& inRoot, std::vector<rkClientClass>& ioClasses);
    // Writes name and every member that is set; a key whose member is empty or unset is
    // removed, so that an update can clear it. Other keys ("option-data") stay.
    static void writeClientClass(json& ioClass, const rkClientClass& inClass);
    static void readScopeWithContents(const json& inSubnet, rkKeaSubnetContents& ioContents);

    // ---- Leases ---------------------------------------------------------------------------
    // Appends one record per usable entry of "leases"; entries without an address, identifier
    // or lifetime are passed over.
    static void readLeases(const json& inArguments, std::vector<rkLease>& ioLeases);
    // One element of the "leases" list; nothing when it is not a lease the list shows.
    static void readLease(const json& inEntry, std::vector<rkLease>& ioLeases);
    static void writeLease(json& ioArguments, const rkLease& inLease);
    // Absent for a missing key and for null, [] and {}; otherwise the value must be a string.
    static std::optional<std::string> readOptionalString(const json& inObject, const char* inKey);

    // ---- Global parameters and settings ---------------------------------------------------
    static void readCommonGlobalParameters(const json& inRoot, rkKeaGlobalParameters& ioParameters);
    static void readGlobalParameters4(const json& inRoot, rkKeaGlobalParameters4& ioParameters);
    static void readGlobalParameters6(const json& inRoot, rkKeaGlobalParameters6& ioParameters);
    // The server-properties form: the target is replaced; DHCPv6 keys carry " (v6)".
    static void commonGlobalParametersToJson(json& outValue, const rkKeaGlobalParameters& inParameters,
                                             const std::string& inSuffix);
    static void globalParametersToJson4(json& outValue, const rkKeaGlobalParameters4& inParameters);
    static void globalParametersToJson6(json& outValue, const rkKeaGlobalParameters6& inParameters);
    static void readLeaseDatabase(const json& inRoot, rkKeaLeaseDatabase& ioDatabase);
    static void readControlSocket(const json& inRoot, rkKeaControlSocket& ioSocket);
    // Changes only the numbers the text gives; never throws.
    static void readKeaVersion(const json& inValue, rkKeaVersion& ioVersion);
    static json familyRootKey(int inFamily);

    // ---- High availability ----------------------------------------------------------------
    // Fills the record from the HA library's parameters and warns when the lease commands
    // library is not loaded. Without a complete HA entry the record stays as it was.
    static void readHighAvailability(const json& inRoot, rkKeaHAConfig& ioConfig);
    static bool isThisServerPeer(const json& inEntry, const rkKeaHAPeer& inPeer);

    qvDateTime itsFetchTime;
    // When a fetch last found the configuration changed, in wall-clock milliseconds (a
    // qvDateTime's seconds times 1000 plus the milliseconds); 0 before the first. It is the stamp
    // of the advanced server options, which must tell every change apart: two changes never get
    // the same stamp, however close together they come.
    std::int64_t itsChangeStamp = 0;
    // Stamps a change found at inNow (wall-clock milliseconds); one millisecond after the last
    // stamp when the clock has not passed it.
    void stampChange(std::int64_t inNow);
    qvDate changeDate() const;
    qvTime changeTime() const;
    // Whether a record's stamp is this cache's, to the millisecond.
    bool isChangeStamp(const qvDate& inDate, const qvTime& inTime) const;

private:
    // Runs an edit; a throw clears the loaded state before it leaves.
    template <typename Edit>
    void edit(Edit&& inEdit) {
        try {
            inEdit();
        } catch (...) {
            dropIndex();
            itsLoaded = false;
            itsConfigHash.clear();
            throw;
        }
    }
    // The class names that stand for the primary and for the secondary server; both empty
    // without an HA setup of two peers.
    std::pair<std::vector<std::string>, std::vector<std::string>> haClassNames() const;
    static std::string failoverRole(const rkClientClass& inClass,
                                    const std::pair<std::vector<std::string>, std::vector<std::string>>& inNames);
    // The "::51" value at a level; only the server, scope and superscope keep lifetimes.
    void applyLifetimeOption(std::int32_t inLevel, const std::string& inValue, json& ioLocation,
                             const qvIPv6& inScopeAddress) const;
    // Each subnet list: active, disabled when asked, then each network's.
    void forEachSubnetList(bool inWithDisabled, const std::function<void(json&)>& inVisit);
    void forEachSubnetList(bool inWithDisabled, const std::function<void(const json&)>& inVisit) const;
    bool hasClientClass(const std::string& inName) const;
    void writeReservationMembers(json& ioEntry, const qvDHCPReservation& inReservation) const;
    // Scope address to position, built on the first lookup and dropped by every change of a
    // subnet list, so that lookups over a listing of many subnets stay linear. Never copied:
    // its positions point into this object's document.
    struct SubnetIndex {
        SubnetIndex() = default;
        SubnetIndex(const SubnetIndex&) {}
        SubnetIndex& operator=(const SubnetIndex&) {
            itsPositions.reset();
            return *this;
        }
        std::optional<std::map<qvIPv6, SubnetPosition>> itsPositions;
    };
    void dropIndex() const { itsIndex.itsPositions.reset(); }
    bool buildIndex();
    static json* member(json& inObject, const std::string& inKey);
    static const json* member(const json& inObject, const std::string& inKey);

    json itsConfig;
    std::string itsFamilyKey;
    std::string itsSubnetKey;
    std::string itsSharedNetworksKey = "shared-networks";
    std::string itsDisabledSubnetsKey;
    std::string itsServiceTag;
    std::uint8_t itsFamily = 4;
    mutable SubnetIndex itsIndex;
};
