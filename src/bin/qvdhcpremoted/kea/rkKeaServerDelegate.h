#pragma once
// The delegate of a Kea server (type 4). Its constructor finds how the server is reached: the
// service's own control socket (local servers whose record names no user), its Control Agent
// over https or http, or both, the agent winning. It then reads the version and the commands
// each service offers, from which it judges the hook libraries. initialize loads each family's
// configuration into its cache.
//
// Every request goes through sendCommand and the rules of kea/rkKeaControl.h. Agent requests
// hold no delegate lock (each makes its own HTTP client); socket exchanges hold the delegate
// mutex from reading the socket path until the connection is closed, since a family's socket
// object is one.
//
// Agent credentials: https is tried before http for every candidate, so an agent that offers
// TLS never receives the password in the clear, and a candidate that answered TLS but failed the
// certificate check is never retried over http. Certificates are judged strictly, against the
// default trust store or the preference "keaControlAgentCAFile"; "keaControlAgentTLSPermissive"
// asks for the permissive policy.

#include "rkServerDelegate.h"

#include "kea/rkKeaConfig.h"
#include "kea/rkKeaHAState.h"
#include "kea/rkKeaRecords.h"
#include "kea/rkKeaUtils.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class qvPreferences;
class qvTLSLocalPolicy;

// 0 none, 1 control socket, 2 Control Agent.
using rkKeaTransport = std::uint8_t;
inline constexpr rkKeaTransport kKeaTransportNone = 0;
inline constexpr rkKeaTransport kKeaTransportSocket = 1;
inline constexpr rkKeaTransport kKeaTransportAgent = 2;

// The hook libraries of one service, judged from the commands it lists.
struct rkKeaHookSet {
    bool leaseCommands = false;
    bool subnetCommands = false;
    bool hostCommands = false;
    bool classCommands = false;

    // The marker commands of the family; the premium hooks only when asked for.
    static rkKeaHookSet fromCommands(const std::set<std::string>& inCommands, int inFamily, bool inPremium);
    // The loaded hooks' names joined by ", " inside one pair of double quotes.
    std::string text() const;
    bool hasPremium() const { return subnetCommands || hostCommands || classCommands; }
    friend bool operator==(const rkKeaHookSet&, const rkKeaHookSet&) = default;
};

class rkKeaServerDelegate : public rkServerDelegate {
public:
    using json = nlohmann::json;

    // The deadline of one whole request to an agent: connection, TLS, request and every read;
    // "HTTPRequestTimeout" when that is shorter.
    static constexpr std::int32_t kAgentTimeout = 10000;

    // The preferences default to the daemon's; throws when no transport answers.
    explicit rkKeaServerDelegate(const rkServerInfo& inInfo, qvPreferences* inPreferences = nullptr);
    ~rkKeaServerDelegate() override;

    bool initialize() override;
    json sendKeaCommand(const json& inCommand) override;

    // ---- control channel ----------------------------------------------------------------
    // Over the delegate's transport; the empty object without one. inReader, when given, sees
    // each value of the reply as it is read (kea::control::decodeReply).
    json sendCommand(std::int32_t inCommand, int inFamily, const json& inArguments,
                     const json::parser_callback_t& inReader = nullptr);
    json sendCommandViaControlAgent(std::int32_t inCommand, int inFamily, const json& inArguments,
                                    const json::parser_callback_t& inReader = nullptr);
    json sendControlAgentCommand(const std::string& inURL, const std::string& inUser, const std::string& inPassword,
                                 std::int32_t inCommand, int inFamily, const json& inArguments,
                                 const json::parser_callback_t& inReader = nullptr);
    json postToControlAgent(const std::string& inURL, const json& inBody, const std::string& inUser,
                            const std::string& inPassword, const json::parser_callback_t& inReader = nullptr);
    json sendCommandViaControlSocket(std::int32_t inCommand, int inFamily, const json& inArguments,
                                     const json::parser_callback_t& inReader = nullptr);
    // The leases of a lease4-get-all or lease6-get-all command with the arguments, appended as
    // the reply is read.
    void readLeasesOf(std::int32_t inCommand, int inFamily, const json& inArguments, std::vector<rkLease>& ioLeases);

    // ---- detection ----------------------------------------------------------------------
    void detectControlSocket(int inFamily);
    bool checkControlSocket(int inFamily);
    std::optional<rkKeaHAPeer> detectControlAgent();
    // outNoAnswer: whether the DHCPv4 check ended at its deadline.
    bool checkControlAgent(const rkKeaHAPeer& inPeer, bool* outNoAnswer = nullptr);
    void detectKeaVersion();
    void detectHooks();

    // ---- accessors ----------------------------------------------------------------------
    rkKeaConfig& getConfig(int inFamily) { return inFamily == 6 ? itsConfig6 : itsConfig4; }
    rkKeaHAState& getHAState(int inFamily) { return inFamily == 6 ? itsHAState6 : itsHAState4; }
    bool supportsCommand(std::int32_t inCommand, int inFamily) const;
    bool isReplicatingPrimary(const rkKeaHAState& inState) const;
    void requireLeaseCommands() const;
    void invalidateConfigCache(int inFamily);
    rkKeaTransport transport() const { return itsTransport; }
    const rkKeaVersion& version() const { return itsVersion; }
    const rkKeaHookSet& hooks(int inFamily) const { return inFamily == 6 ? itsHooks6 : itsHooks4; }
    bool managesIPv6() const { return itsServerInfo.itsManageIPv6; }

    // ---- configuration cache and commit ------------------------------------------------------
    // Local time in whole seconds; tests move it.
    using Clock = std::function<qvDateTime()>;
    void setClock(Clock inClock) { itsClock = std::move(inClock); }
    // Local wall-clock time in milliseconds (a qvDateTime's seconds times 1000 plus the
    // milliseconds); the test's clock gives whole seconds.
    std::int64_t nowMilliseconds() const;
    // A read may use a cache fetched less than 61 seconds ago when Kea has no
    // "config-hash-get"; a change (inForChange) never does: it is made to what Kea holds now.
    static constexpr bool kForChange = true;
    void refreshConfig(int inFamily, bool inForChange = false);
    void loadConfiguration();
    bool storeConfigHash(const json& inFetched, int inFamily);
    // Kea's own "hash" of a fetched document, else the MD5 digest of its compact text.
    static std::string documentHash(const json& inFetched);
    // "config-hash-get"'s answer; empty when it holds none.
    std::string keaConfigHash(int inFamily);
    // Whether the DHCPv4 service lists "config-hash-get"; asked once.
    bool hasHashCommand();
    static std::string comparableConfigHash(const json& inDocument, int inFamily);
    void loadHASetup(int inFamily);
    void syncHAMembers(const json& inFetched, int inFamily);
    void pushConfigToMember(const rkKeaHAPeer& inPeer, const json& inDocument, const std::string& inPrimaryHash,
                            int inFamily);
    void checkNotSecondary(int inFamily);
    void commitConfig(int inFamily);
    // inBaseHash: the hash of the configuration the document was made from; when it is known,
    // a Kea that holds anything else by now refuses the write (5393) instead of losing it.
    void writeConfig(const json& inConfig, const std::string& inBaseHash = std::string());
    void checkUnchangedSince(const std::string& inBaseHash, int inFamily);
    void configTest(const json& inConfig, int inFamily);
    void configSet(const json& inConfig, int inFamily);
    void configWrite(int inFamily, const std::string& inPath);
    void writeConfigLocally(const json& inConfig, int inFamily);
    void writeConfigToHAMembers(const json& inConfig, rkKeaHAState& ioState, int inFamily);
    [[noreturn]] void failConfigUpdate(int inFamily, const std::string& inText);
    void pushSubnet(const qvIPv6& inScopeAddress, bool inTest, bool inAdd);
    json sendReplicatedCommand(std::int32_t inCommand, int inFamily, const json& inArguments);
    void leaveHARelationship(int inAction, int inFamily);
    // The peer's url with the Control Agent's port in place of its own.
    static std::string agentURL(const std::string& inURL, const std::string& inPort);
    // Runs an edit of the family's cache and commits it; any failure before the commit is done
    // drops the cache, so that the next commit cannot push the half-made edit.
    void dropCacheOnFailure(int inFamily, const std::function<void()>& inChange);

    // ---- peer states ----------------------------------------------------------------------------
    std::int32_t getPeerState(const rkKeaHAPeer& inPeer, int inFamily);
    void updatePeerState(const rkKeaHAPeer& inPeer, rkKeaHAState& ioState, int inFamily);
    void updatePeerStates(rkKeaHAState& ioState, int inFamily);

    // ---- scopes and superscopes ---------------------------------------------------------------
    static int familyOf(const qvIPv6& inAddress);
    static int familyOf(const qvIPv6& inFirst, const qvIPv6& inLast);
    std::vector<rkScope> getScopeList() override;
    void createScope(const rkScope& inScope) override;
    void getScope(const qvIPv6& inScopeAddress, rkScope& outScope) override;
    void updateScope(const rkScope& inNewScope, const rkScope& inOldScope, bool inFlag1, bool inFlag2) override;
    void enableScopes(const std::vector<qvIPv6>& inScopes, bool inEnable) override;
    void deleteScope(const rkScope& inScope) override;
    void removeSuperscope(const std::string& inSuperscope) override;
    void deleteSubnetByCommand(const qvIPv6& inScopeAddress);
    // ---- server and scope properties -------------------------------------------------------------
    void buildServerPropertiesInfo();
    void buildScopePropertiesInfo();
    void getServerPropertiesInfo(qvFieldDefList& outDefinitions) override;
    void getScopePropertiesInfo(qvFieldDefList& outDefinitions) override;
    void getServerProperties(qvDHCPOptionValueList& outValues) override;
    void getServerPropertiesAsJson(nlohmann::json& outDocument) override;
    void setServerProperties(const qvDHCPOptionValueList& inValues, bool& outFlag) override;
    void setServerPropertiesFromJson(const nlohmann::json& inDocument, bool& outRequiresSync) override;
    void getScopeProperties(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues) override;
    void setScopeProperties(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues) override;

    // ---- leases ------------------------------------------------------------------------------------
    void getAllLeases(std::vector<rkLease>& outLeases, std::uint8_t inIPVersion) override;
    std::vector<rkLease> getLeases(const rkScopeRef& inScope) override;
    void createLeases(const qvIPv6& inScopeAddress, const std::vector<rkLease>& inLeases) override;
    void deleteLease(const qvIPv6& inScopeAddress, const qvIPv6& inLeaseAddress) override;
    void addLease(const rkLease& inLease);
    void removeLease(const qvIPv6& inLeaseAddress);

    // ---- service control and status -------------------------------------------------------------
    int getServiceStatus() override;
    int familyStatus(rkKeaHAState& ioState, int inFamily);
    void getServerInfo(rkServerInfo& outInfo) override;
    static std::uint8_t haModesToFailoverType(bool inManageIPv6, std::int32_t inMode4, std::int32_t inMode6);
    void setHAMode(std::int32_t inMode, int inFamily);
    void restartServer() override;
    bool restartService();
    bool keaControl(std::uint32_t inAction);
    static std::vector<std::vector<std::string>> buildServiceControlCommands(std::uint32_t inAction, bool inInitScript,
                                                                             const std::string& inServiceName);
    static bool usesSysVInit();
    void getPeerInfo(std::vector<rkPeerInfo>& outPeers, std::uint8_t inIPVersion) override;

    // ---- status and small slots ---------------------------------------------------------------------
    void updateFailoverRelationship(const rkFailoverRelationship& inRelationship) override;
    std::vector<rkClientClass> getClientClasses(std::uint8_t inIPVersion) override;
    void getIPFromClientIdentifierReport(const std::string& inIdentifier, std::vector<qvDHCPReservation>& outReservations,
                                         std::vector<rkLeaseAddress>& outLeases) override;
    void getScopeInfoList(std::vector<rkScopeInfo>& outScopes, std::vector<rkFailoverRelationship>& outRelationships,
                          std::vector<rkLease>& outLeases, std::vector<rkClientClass>& outClasses4,
                          std::vector<rkClientClass>& outClasses6) override;

    // ---- pools and reservations ---------------------------------------------------------------
    std::vector<rkPool> getPools(const rkScopeRef& inScope) override;
    void createPool(const qvIPv6& inScopeAddress, const rkPool& inPool, std::string& outText,
                    const rkFailoverPeer& inPeer) override;
    void updatePool(const qvIPv6& inScopeAddress, const rkPool& inNewPool, const rkPool& inOldPool,
                    std::string& outText, const rkFailoverPeer& inPeer, bool inRemoveUnusedPeer) override;
    void deletePool(const qvIPv6& inScopeAddress, const rkPool& inPool, bool inRemoveUnusedPeer) override;
    std::vector<qvDHCPReservation> getReservations(const rkScopeRef& inScope) override;
    void createReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation, std::string& outText) override;
    void saveReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                         const qvDHCPReservation& inNewReservation, const qvDHCPReservation& inOldReservation,
                         std::string& outText) override;
    void deleteReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation, std::string& outText) override;
    // ---- options, option definitions and the configuration as files ---------------------------
    void getOptionsInfo(qvFieldDefList& outDefinitions, std::uint8_t inIPVersion) override;
    void getVendorAndUserClasses(std::vector<rkDHCPClass>& outVendorClasses, std::vector<rkDHCPClass>& outUserClasses,
                                 std::uint8_t inIPVersion) override;
    void createOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion) override;
    void updateOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion) override;
    void deleteOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion) override;
    qvDHCPOptionValueList getOptions(const rkOptionLocation& inLocation) override;
    void setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues) override;
    void getAdvancedServerOptions(std::vector<orvoFileRecord>& outFiles) override;
    void setAdvancedServerOptions(const std::vector<orvoFileRecord>& inFiles) override;
    // ---- client classes ----------------------------------------------------------------------------
    std::string getClientClassByScope(const rkScope& inScope) override;
    std::string getClientClassByPool(const rkPool& inPool, const qvIPv6& inScopeAddress) override;
    std::string getClientClassBySuperscope(const std::string& inSuperscope, std::uint8_t inIPVersion) override;
    void createClientClass(rkClientClass& ioClass, const qvDHCPOptionValueList& inOptions,
                           std::uint8_t inIPVersion) override;
    void removeClientClass(const rkClientClass& inClass, std::uint8_t inIPVersion) override;
    void updateClientClass(const rkClientClass& inClass, const std::string& inPreviousName,
                           std::uint8_t inIPVersion) override;
    void assignClientClassToScope(const rkScope& inScope, const std::string& inClassName) override;
    void assignClientClassToPool(const rkPool& inPool, const std::string& inClassName,
                                 const qvIPv6& inScopeAddress) override;
    void assignClientClassToSuperscope(const std::string& inSuperscope, const std::string& inClassName,
                                       std::uint8_t inIPVersion) override;
    // class-add (or class-update) of the cached class, to every replicating member.
    void sendClientClassCommand(const std::string& inName, int inFamily, bool inAdd);
    // class-del; a class Kea does not have counts as removed.
    void deleteClientClassByCommand(const std::string& inName, int inFamily);
    // One subnet update per scope, the configuration tested before the first only.
    void pushAssignedScopes(const std::vector<qvIPv6>& inScopes, int inFamily);
    // ---- high-availability relationships ---------------------------------------------------------
    void getFailoverRelationships(std::vector<rkFailoverRelationship>& outRelationships) override;
    void createFailoverRelationship(const rkFailoverRelationship& inRelationship) override;
    void removeFailoverRelationship(const std::string& inName, std::uint32_t inDisposition,
                                    std::uint8_t inIPVersion) override;
    // The family's relationship from its cached setup, the HA classes added where missing.
    void appendFailoverRelationship(int inFamily, rkKeaHAState& ioState,
                                    std::vector<rkFailoverRelationship>& outRelationships);
    // Back to the HA state before the unwritten setup: its peers (the first one is how the
    // delegate reaches its own agent, with its credentials) and its mode.
    void forgetUnwrittenSetup(int inFamily, const std::vector<rkKeaHAPeer>& inPeers, std::int32_t inMode);
    // Enabled scope with subnet commands: one subnet command; otherwise the whole configuration.
    void applySubnetChange(const qvIPv6& inScopeAddress, bool inEnabled, bool inTest, bool inAdd);

private:
    std::string preference(const char* inKey, const std::string& inDefault) const;
    bool preferenceFlag(const char* inKey, bool inDefault) const;
    std::shared_ptr<qvTLSLocalPolicy> agentTLSPolicy() const;
    // Whether something at the address speaks TLS (whatever its certificate).
    bool speaksTLS(const std::string& inHost, std::uint16_t inPort) const;
    void recordControlSocket(int inFamily, const std::string& inPath);
    void warnOnClearCredentials(const std::string& inURL, const std::string& inUser);
    // getServiceStatus; outSilent tells a service that took the request and gave no answer by
    // the deadline (its process is there, though hung) from one that could not be reached.
    int serviceStatus(bool* outSilent);

    qvPreferences* itsPreferences;
    bool itsInitialized = false;
    rkKeaConfig itsConfig4{4};
    rkKeaConfig itsConfig6{6};
    rkKeaHAState itsHAState4;
    rkKeaHAState itsHAState6;
    rkKeaTransport itsTransport = kKeaTransportNone;
    kea::Socket itsSocket4;
    kea::Socket itsSocket6;
    rkKeaVersion itsVersion;
    std::set<std::string> itsCommands4;
    std::set<std::string> itsCommands6;
    rkKeaHookSet itsHooks4;
    rkKeaHookSet itsHooks6;
    std::atomic<bool> itsClearCredentialsWarned{false};
    std::optional<bool> itsHasHashCommand;
    Clock itsClock;
};
