#pragma once
// The interface every DHCP server delegate of the controller implements: one operation per thing
// the central server can ask of a DHCP server, each with a default. A delegate overrides what its
// server type supports; the rest answers empty, succeeds silently or refuses with 293 (517 for
// the Kea-only commands) and no text. The base also keeps the results of the periodic
// scope-error check and walks the levels of inherited options for every delegate alike.
//
// The controller calls these operations outside its own locks, from any number of command
// threads and from the scope-error thread at once. The base locks only its scope-error results;
// everything else is the subclasses' to guard (itsDelegateMutex is theirs to use).

#include "datastruct/qvField.h"
#include "datastruct/qvSharedMap.h"
#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCloudTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "dhcp/rkNetTypes.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvMessage.h"
#include "runtime/qvMemMutex.h"
#include "settings/orvoFileRecord.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class qvNetWriter;
class uloSystemSettings;

using rkScopeErrorList = std::vector<rkScopeError>;
// Per scope address, the entries of one check; the lists are shared and never changed.
using rkScopeErrorResults = qvSharedMap<qvIPv6, const rkScopeErrorList>;

class rkServerDelegate {
public:
    explicit rkServerDelegate(const rkServerInfo& inServerInfo);
    rkServerDelegate(const rkServerDelegate&) = delete;
    rkServerDelegate& operator=(const rkServerDelegate&) = delete;
    virtual ~rkServerDelegate();

    // ---- server -------------------------------------------------------------------------
    virtual void getServerInfo(rkServerInfo& outInfo);
    virtual int getServiceStatus();
    virtual void setServiceStatus(std::uint32_t inAction);
    virtual void restartServer();
    virtual void getServerPropertiesInfo(qvFieldDefList& outDefinitions);
    virtual void getServerProperties(qvDHCPOptionValueList& outValues);
    virtual void getServerPropertiesAsJson(nlohmann::json& outDocument);
    virtual void setServerProperties(const qvDHCPOptionValueList& inValues, bool& outFlag);
    virtual void setServerPropertiesFromJson(const nlohmann::json& inDocument, bool& outRequiresSync);
    virtual void getVendorAndUserClasses(std::vector<rkDHCPClass>& outVendorClasses,
                                         std::vector<rkDHCPClass>& outUserClasses, std::uint8_t inIPVersion);
    // ---- options ------------------------------------------------------------------------
    virtual void getOptionsInfo(qvFieldDefList& outDefinitions, std::uint8_t inIPVersion);
    virtual void createOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion);
    virtual void updateOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion);
    virtual void deleteOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion);
    virtual qvDHCPOptionValueList getOptions(const rkOptionLocation& inLocation);
    virtual void setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues);
    virtual void getAdvancedServerOptions(std::vector<orvoFileRecord>& outFiles);
    virtual void setAdvancedServerOptions(const std::vector<orvoFileRecord>& inFiles);
    // ---- failover -----------------------------------------------------------------------
    virtual void getPeerInfo(std::vector<rkPeerInfo>& outPeers, std::uint8_t inIPVersion);
    virtual void getFailoverPeers(std::vector<rkFailoverPeer>& outPeers);
    virtual void getClassNames(std::vector<std::string>& outNames);
    virtual void getSubclasses(const std::string& inClassName, std::vector<std::string>& outSubclasses);
    virtual void setSubclasses(const std::string& inClassName, const std::vector<std::string>& inSubclasses);
    virtual void backupConfiguration(qvNetWriter& ioWriter);
    virtual void createFailoverRelationship(const rkFailoverRelationship& inRelationship);
    virtual void updateFailoverRelationship(const rkFailoverRelationship& inRelationship);
    virtual void removeFailoverRelationship(const std::string& inName, std::uint32_t inDisposition,
                                            std::uint8_t inIPVersion);
    virtual void getFailoverRelationships(std::vector<rkFailoverRelationship>& outRelationships);
    virtual void getFailoverRelationship(const std::string& inName, rkFailoverRelationship& outRelationship);
    virtual void addScopesToFailoverRelationship(const std::string& inName, const std::vector<qvIPv6>& inScopes);
    virtual void removeScopesFromFailoverRelationship(const std::string& inName, const std::vector<qvIPv6>& inScopes,
                                                      std::uint32_t inDisposition);
    virtual void replicateAllFailoverRelationships();
    virtual void replicateFailoverRelationship(const std::string& inName);
    virtual void replicateFailoverForScope(const qvIPv6& inScopeAddress);
    // ---- scopes -------------------------------------------------------------------------
    virtual std::vector<rkScope> getScopeList();
    virtual void createScope(const rkScope& inScope);
    virtual void getScope(const qvIPv6& inScopeAddress, rkScope& outScope);
    virtual void updateScope(const rkScope& inNewScope, const rkScope& inOldScope, bool inFlag1, bool inFlag2);
    virtual void enableScopes(const std::vector<qvIPv6>& inScopes, bool inEnable);
    virtual void deleteScope(const rkScope& inScope);
    // Appends the stored results in scope-address order behind what the list holds.
    virtual void getScopeErrors(std::vector<rkScopeError>& ioErrors);
    virtual bool isScopeErrorCheckValid();
    // A copy: the scope-error thread replaces the message while command threads read it.
    virtual qvErrorMessage getScopeErrorCheckError();
    virtual void getScopePropertiesInfo(qvFieldDefList& outDefinitions);
    virtual void getScopeProperties(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues);
    virtual void setScopeProperties(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues);
    virtual void getScopeOptionsReport(std::uint32_t inOptionCode, const std::string& inFirstKey,
                                       const std::string& inSecondKey, std::uint32_t inMode,
                                       const std::string& inValue, std::vector<rkScopeOptionsReportEntry>& outEntries);
    virtual void reconcileScope(const qvIPv6& inScopeAddress, bool inFlag, std::vector<rkReconcileEntry>& outEntries);
    // ---- pools and exclusions -----------------------------------------------------------
    virtual std::vector<rkPool> getPools(const rkScopeRef& inScope);
    virtual void createPool(const qvIPv6& inScopeAddress, const rkPool& inPool, std::string& outText,
                            const rkFailoverPeer& inPeer);
    virtual void updatePool(const qvIPv6& inScopeAddress, const rkPool& inNewPool, const rkPool& inOldPool,
                            std::string& outText, const rkFailoverPeer& inPeer, bool inRemoveUnusedPeer);
    virtual void deletePool(const qvIPv6& inScopeAddress, const rkPool& inPool, bool inRemoveUnusedPeer);
    virtual void getPoolPermitList(const qvIPv6& inScopeAddress, const rkPool& inPool,
                                   std::vector<rkPoolPermit>& outPermits);
    virtual void setPoolPermitList(const qvIPv6& inScopeAddress, const rkPool& inPool,
                                   const std::vector<rkPoolPermit>& inPermits);
    virtual std::vector<qvIPRange> getExcludeRanges(const rkScopeRef& inScope);
    virtual void createExcludeRange(const rkScopeRef& inScope, const qvIPRange& inRange, std::string& outText);
    virtual void deleteExcludeRange(const rkScopeRef& inScope, const qvIPRange& inRange, std::string& outText);
    // ---- reservations and leases --------------------------------------------------------
    virtual std::vector<qvDHCPReservation> getAllReservations();
    virtual std::vector<qvDHCPReservation> getReservations(const rkScopeRef& inScope);
    virtual void createReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                                   const qvDHCPReservation& inReservation, std::string& outText);
    virtual void saveReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                                 const qvDHCPReservation& inNewReservation, const qvDHCPReservation& inOldReservation,
                                 std::string& outText);
    virtual void deleteReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                                   const qvDHCPReservation& inReservation, std::string& outText);
    virtual void getAllLeases(std::vector<rkLease>& outLeases, std::uint8_t inIPVersion);
    // The leases of getAllLeases as the reply's list; a delegate that can write them one by one
    // as it reads them holds no list of them all beside the reply.
    virtual void writeAllLeases(qvNetWriter& ioWriter, std::uint8_t inIPVersion);
    virtual std::vector<rkLease> getLeases(const rkScopeRef& inScope);
    virtual std::optional<rkLease> getLease(const qvIPv6& inAddress);
    virtual void createLeases(const qvIPv6& inScopeAddress, const std::vector<rkLease>& inLeases);
    virtual void deleteLease(const qvIPv6& inScopeAddress, const qvIPv6& inLeaseAddress);
    virtual void getLeaseHistory(const qvDateTime& inSince, std::vector<rkLeaseHistoryEntry>& outEntries);
    virtual void getSingleOption(std::uint32_t inNumber, const qvIPv6& inFirst, const qvIPv6& inSecond,
                                 qvDHCPOptionValue& outValue, std::uint8_t inByte);
    virtual void setSingleOption(std::uint32_t inNumber, const qvIPv6& inFirst, const qvIPv6& inSecond,
                                 const qvDHCPOptionValue& inValue, std::uint8_t inByte);
    // ---- groups and policies ------------------------------------------------------------
    virtual void getGroupList(std::vector<rkGroup>& outGroups);
    virtual void createGroup(const rkGroup& inGroup);
    virtual void updateGroup(const rkGroup& inNewGroup, const rkGroup& inOldGroup);
    virtual void deleteGroup(const rkGroup& inGroup, bool inForce);
    virtual bool getPolicyEnforcement(const qvIPv6& inScopeAddress);
    virtual void setPolicyEnforcement(const qvIPv6& inScopeAddress, bool inEnforce);
    virtual void getPolicies(const qvIPv6& inScopeAddress, std::vector<rkPolicy>& outPolicies);
    virtual void createPolicy(const qvIPv6& inScopeAddress, const rkPolicy& inPolicy);
    virtual void updatePolicy(const qvIPv6& inScopeAddress, const std::string& inPreviousName, const rkPolicy& inPolicy);
    virtual void deletePolicy(const qvIPv6& inScopeAddress, const std::string& inName);
    // ---- client classes and Kea ---------------------------------------------------------
    virtual void getScopeInfoList(std::vector<rkScopeInfo>& outScopes, std::vector<rkFailoverRelationship>& outRelationships,
                                  std::vector<rkLease>& outLeases, std::vector<rkClientClass>& outClassesV4,
                                  std::vector<rkClientClass>& outClassesV6);
    virtual std::string getClientClassByScope(const rkScope& inScope);
    virtual std::string getClientClassByPool(const rkPool& inPool, const qvIPv6& inScopeAddress);
    virtual std::string getClientClassBySuperscope(const std::string& inSuperscope, std::uint8_t inIPVersion);
    virtual std::vector<rkClientClass> getClientClasses(std::uint8_t inIPVersion);
    virtual void createClientClass(rkClientClass& ioClass, const qvDHCPOptionValueList& inOptions,
                                   std::uint8_t inIPVersion);
    virtual void removeClientClass(const rkClientClass& inClass, std::uint8_t inIPVersion);
    virtual void assignClientClassToScope(const rkScope& inScope, const std::string& inClassName);
    virtual void assignClientClassToPool(const rkPool& inPool, const std::string& inClassName,
                                         const qvIPv6& inScopeAddress);
    virtual void assignClientClassToSuperscope(const std::string& inSuperscope, const std::string& inClassName,
                                               std::uint8_t inIPVersion);
    virtual void updateClientClass(const rkClientClass& inClass, const std::string& inPreviousName,
                                   std::uint8_t inIPVersion);
    virtual nlohmann::json sendKeaCommand(const nlohmann::json& inCommand);
    virtual void getIPFromClientIdentifierReport(const std::string& inIdentifier,
                                                 std::vector<qvDHCPReservation>& outReservations,
                                                 std::vector<rkLeaseAddress>& outLeases);
    virtual void removeSuperscope(const std::string& inSuperscope);
    // ---- cloud-managed servers ----------------------------------------------------------
    // The server's whole cloud state (its networks, and the subnets and clients of each); only
    // the cloud-managed delegates have one, the others refuse with 293.
    virtual rkCloudState fullSync();
    // ---- life cycle and checks ----------------------------------------------------------
    virtual bool initialize() = 0;
    // One call of the periodic check; the first eleven calls for a delegate do nothing.
    virtual void checkForScopeErrors();
    virtual bool collectScopeErrors(rkScopeErrorResults& outResults);

    // The options each level above the location passes down, nearest level first.
    void getInheritedOptions(const rkOptionLocation& inLocation, std::vector<rkInheritedOptionsQuery>& ioEntries);

    // The record the delegate was made from, as the controller compares and dispatches on it.
    const rkServerInfo& serverInfo() const { return itsServerInfo; }
    // A refreshed delegate takes over the id of the one it replaces.
    void setServerID(std::uint32_t inID) { itsServerInfo.itsID = inID; }
    std::uint64_t getScopeErrorCheckCount() const { return itsCheckCount.load(); }

    std::string itsWarningText;

protected:
    qvMemMutex itsDelegateMutex;
    rkServerInfo itsServerInfo;
    qvFieldDefList itsOptionsInfo;
    qvFieldDefList itsServerPropertiesInfo;
    qvFieldDefList itsScopePropertiesInfo;

private:
    using ScopeErrorMap = rkScopeErrorResults::Map;
    void walkInheritedOptions(const rkOptionLocation& inLocation, std::vector<rkInheritedOptionsQuery>& ioEntries);
    void appendGlobalLevel(const rkOptionLocation& inLocation, std::vector<rkInheritedOptionsQuery>& ioEntries);

    // Replaced as a whole by the scope-error thread; readers take a copy of the pointer.
    std::atomic<std::shared_ptr<const ScopeErrorMap>> itsScopeErrors;
    std::atomic<bool> itsCheckValid{false};
    std::atomic<std::shared_ptr<const qvErrorMessage>> itsLastCheckError;
    std::atomic<std::uint64_t> itsCheckCount{0};
};

// The settings-change operation of the Meraki delegates: called after the controller replaced
// the system settings, with the new and the previous settings.
class rkSettingsChangeListener {
public:
    virtual ~rkSettingsChangeListener() = default;
    virtual void systemSettingsChanged(const std::shared_ptr<const uloSystemSettings>& inNew,
                                       const std::shared_ptr<const uloSystemSettings>& inPrevious) = 0;
};
