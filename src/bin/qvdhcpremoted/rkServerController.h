#pragma once
// The registry of the DHCP servers this daemon manages: a delegate per server id, made by type,
// initialised once and held through shared pointers. Every command reaches its server's delegate
// through a forwarder here, which looks the delegate up under the read side of the map's lock,
// copies its pointer and calls it with no registry lock held: a long operation on one server
// never blocks another server's commands, nor registration, and a delegate removed meanwhile
// lives until the call returns.
//
// Locks: the controller mutex serialises addServer and removeServer and is always taken before
// the map's lock; a delegate's initialize runs under the controller mutex but outside the map
// lock. The system settings are one immutable object whose pointer is replaced as a whole.
//
// The controller also owns the "CheckForScopeErrors" timer thread, which lets every delegate run
// its scope-error check.

#include "rkServerDelegate.h"

#include "datastruct/qvSharedMap.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvTimerThread.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class qvPreferences;
class uloSystemSettings;

class rkServerController {
public:
    using DelegatePointer = std::shared_ptr<rkServerDelegate>;
    using DelegateMap = qvSharedMap<std::uint32_t, rkServerDelegate>;
    using SettingsPointer = std::shared_ptr<const uloSystemSettings>;
    using DelegateFactory = std::function<DelegatePointer(const rkServerInfo&)>;

    static constexpr std::uint32_t kDefaultScopeErrorInterval = 300;
    static constexpr const char* kScopeErrorThreadName = "CheckForScopeErrors";

    rkServerController();
    rkServerController(const rkServerController&) = delete;
    rkServerController& operator=(const rkServerController&) = delete;
    virtual ~rkServerController();

    // The one registry of the process.
    static rkServerController& instance();

    // ---- delegates ----------------------------------------------------------------------
    // The delegate for the server's type, neither initialised nor registered. Throws
    // qv::ex::DHCPError 5376 for a type no delegate serves.
    static DelegatePointer createDelegate(const rkServerInfo& inInfo);
    // Where new delegates come from; createDelegate unless replaced (tests give their fakes).
    void setDelegateFactory(DelegateFactory inFactory);
    // Silent: 288 "Delegate not found." without a log line.
    DelegatePointer getDelegate(std::uint32_t inServerID) const;
    // Logs the miss and throws 288 "Server not found.".
    DelegatePointer getServerDelegate(std::uint32_t inServerID) const;
    bool hasServerOfType(DHCPServerType inType) const;
    // Registers the server or refreshes the delegate that already serves it; outInfo is then the
    // delegate's view, id included.
    void addServer(rkServerInfo& ioServerInfo, std::string& outWarning);
    void removeServer(std::uint32_t inServerID);
    std::size_t getServerCount() const { return itsDelegates.size(); }

    // ---- settings -----------------------------------------------------------------------
    SettingsPointer getSystemSettings() const;
    void setSystemSettings(const uloSystemSettings& inSettings);
    // "disableHealthChecks": empty counts as set; a text that is no number throws
    // std::invalid_argument.
    bool isHealthCheckDisabled() const;
    // Always false; fills nothing.
    bool probeDHCPServer(const std::string& inText, const qvIPv6& inAddress, rkServerInfo& outInfo);

    // ---- scope-error check --------------------------------------------------------------
    // Starts "CheckForScopeErrors" unless it runs; true when the controller is ready.
    virtual bool startScopeErrorCheck();
    // Stops and deletes the thread (waiting for a running pass), then empties the map.
    void stopScopeErrorCheck();
    // One pass over every registered delegate.
    void checkForScopeErrors();
    virtual qvErrorMessage getScopeErrorCheckError(std::uint32_t inServerID);
    // The period of the thread in milliseconds, from "CheckForScopeErrorsInterval" in seconds;
    // 300000 when the preferences cannot be read. Reads under the preferences' own mutex.
    static std::uint32_t readScopeErrorInterval(qvPreferences* inPreferences);
    // The period of the running thread, 0 when none runs.
    std::uint32_t getScopeErrorInterval() const;
    bool isScopeErrorCheckRunning() const;

    // ---- controller operations ----------------------------------------------------------
    void getInheritedOptions(std::uint32_t inServerID, const rkOptionLocation& inLocation,
                             std::vector<rkInheritedOptionsQuery>& ioEntries);

    // ---- forwarders: the delegate operation of the same name, server id first ------------
    int getServiceStatus(std::uint32_t inServerID);
    void setServiceStatus(std::uint32_t inServerID, std::uint32_t inAction);
    void restartServer(std::uint32_t inServerID);
    void getServerPropertiesInfo(std::uint32_t inServerID, qvFieldDefList& outDefinitions);
    void getServerProperties(std::uint32_t inServerID, qvDHCPOptionValueList& outValues);
    void getServerPropertiesAsJson(std::uint32_t inServerID, nlohmann::json& outDocument);
    void setServerProperties(std::uint32_t inServerID, const qvDHCPOptionValueList& inValues, bool& outFlag);
    void setServerPropertiesFromJson(std::uint32_t inServerID, const nlohmann::json& inDocument, bool& outFlag);
    void getVendorAndUserClasses(std::uint32_t inServerID, std::vector<rkDHCPClass>& outVendorClasses,
                                 std::vector<rkDHCPClass>& outUserClasses, std::uint8_t inIPVersion);
    void getOptionsInfo(std::uint32_t inServerID, qvFieldDefList& outDefinitions, std::uint8_t inIPVersion);
    void createOptionInfo(std::uint32_t inServerID, const qvFieldDef& inDefinition, std::uint8_t inIPVersion);
    void updateOptionInfo(std::uint32_t inServerID, const qvFieldDef& inDefinition, std::uint8_t inIPVersion);
    void deleteOptionInfo(std::uint32_t inServerID, const qvFieldDef& inDefinition, std::uint8_t inIPVersion);
    qvDHCPOptionValueList getOptions(std::uint32_t inServerID, const rkOptionLocation& inLocation);
    void setOptions(std::uint32_t inServerID, const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues);
    void getAdvancedServerOptions(std::uint32_t inServerID, std::vector<orvoFileRecord>& outFiles);
    void setAdvancedServerOptions(std::uint32_t inServerID, const std::vector<orvoFileRecord>& inFiles);
    void getPeerInfo(std::uint32_t inServerID, std::vector<rkPeerInfo>& outPeers, std::uint8_t inIPVersion);
    void getFailoverPeers(std::uint32_t inServerID, std::vector<rkFailoverPeer>& outPeers);
    void getClassNames(std::uint32_t inServerID, std::vector<std::string>& outNames);
    void getSubclasses(std::uint32_t inServerID, const std::string& inClassName, std::vector<std::string>& outSubclasses);
    void setSubclasses(std::uint32_t inServerID, const std::string& inClassName,
                       const std::vector<std::string>& inSubclasses);
    void backupConfiguration(std::uint32_t inServerID, qvNetWriter& ioWriter);
    void createFailoverRelationship(std::uint32_t inServerID, const rkFailoverRelationship& inRelationship);
    void updateFailoverRelationship(std::uint32_t inServerID, const rkFailoverRelationship& inRelationship);
    void removeFailoverRelationship(std::uint32_t inServerID, const std::string& inName, std::uint32_t inDisposition,
                                    std::uint8_t inIPVersion);
    void getFailoverRelationships(std::uint32_t inServerID, std::vector<rkFailoverRelationship>& outRelationships);
    void getFailoverRelationship(std::uint32_t inServerID, const std::string& inName,
                                 rkFailoverRelationship& outRelationship);
    void addScopesToFailoverRelationship(std::uint32_t inServerID, const std::string& inName,
                                         const std::vector<qvIPv6>& inScopes);
    void removeScopesFromFailoverRelationship(std::uint32_t inServerID, const std::string& inName,
                                              const std::vector<qvIPv6>& inScopes, std::uint32_t inDisposition);
    void replicateAllFailoverRelationships(std::uint32_t inServerID);
    void replicateFailoverRelationship(std::uint32_t inServerID, const std::string& inName);
    void replicateFailoverForScope(std::uint32_t inServerID, const qvIPv6& inScopeAddress);
    std::vector<rkScope> getScopeList(std::uint32_t inServerID);
    void createScope(std::uint32_t inServerID, const rkScope& inScope);
    void getScope(std::uint32_t inServerID, const qvIPv6& inScopeAddress, rkScope& outScope);
    void updateScope(std::uint32_t inServerID, const rkScope& inNewScope, const rkScope& inOldScope, bool inFlag1,
                     bool inFlag2);
    void enableScopes(std::uint32_t inServerID, const std::vector<qvIPv6>& inScopes, bool inEnable);
    void deleteScope(std::uint32_t inServerID, const rkScope& inScope);
    void getScopeErrors(std::uint32_t inServerID, std::vector<rkScopeError>& ioErrors);
    bool isScopeErrorCheckValid(std::uint32_t inServerID);
    void getScopePropertiesInfo(std::uint32_t inServerID, qvFieldDefList& outDefinitions);
    void getScopeProperties(std::uint32_t inServerID, const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues);
    void setScopeProperties(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues);
    void getScopeOptionsReport(std::uint32_t inServerID, std::uint32_t inOptionCode, const std::string& inFirstKey,
                               const std::string& inSecondKey, std::uint32_t inMode, const std::string& inValue,
                               std::vector<rkScopeOptionsReportEntry>& outEntries);
    void reconcileScope(std::uint32_t inServerID, const qvIPv6& inScopeAddress, bool inFlag,
                        std::vector<rkReconcileEntry>& outEntries);
    std::vector<rkPool> getPools(std::uint32_t inServerID, const rkScopeRef& inScope);
    void createPool(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPool& inPool, std::string& outText,
                    const rkFailoverPeer& inPeer);
    void updatePool(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPool& inNewPool,
                    const rkPool& inOldPool, std::string& outText, const rkFailoverPeer& inPeer, bool inRemoveUnusedPeer);
    void deletePool(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPool& inPool, bool inRemoveUnusedPeer);
    void getPoolPermitList(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPool& inPool,
                           std::vector<rkPoolPermit>& outPermits);
    void setPoolPermitList(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPool& inPool,
                           const std::vector<rkPoolPermit>& inPermits);
    std::vector<qvIPRange> getExcludeRanges(std::uint32_t inServerID, const rkScopeRef& inScope);
    void createExcludeRange(std::uint32_t inServerID, const rkScopeRef& inScope, const qvIPRange& inRange,
                            std::string& outText);
    void deleteExcludeRange(std::uint32_t inServerID, const rkScopeRef& inScope, const qvIPRange& inRange,
                            std::string& outText);
    std::vector<qvDHCPReservation> getAllReservations(std::uint32_t inServerID);
    std::vector<qvDHCPReservation> getReservations(std::uint32_t inServerID, const rkScopeRef& inScope);
    void createReservation(std::uint32_t inServerID, const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation, std::string& outText);
    void saveReservation(std::uint32_t inServerID, const rkScopeRef& inScope, const std::string& inGroupName,
                         const qvDHCPReservation& inNewReservation, const qvDHCPReservation& inOldReservation,
                         std::string& outText);
    void deleteReservation(std::uint32_t inServerID, const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation, std::string& outText);
    void getAllLeases(std::uint32_t inServerID, std::vector<rkLease>& outLeases, std::uint8_t inIPVersion);
    void writeAllLeases(std::uint32_t inServerID, qvNetWriter& ioWriter, std::uint8_t inIPVersion);
    std::vector<rkLease> getLeases(std::uint32_t inServerID, const rkScopeRef& inScope);
    std::optional<rkLease> getLease(std::uint32_t inServerID, const qvIPv6& inAddress);
    void createLeases(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const std::vector<rkLease>& inLeases);
    void deleteLease(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const qvIPv6& inLeaseAddress);
    void getLeaseHistory(std::uint32_t inServerID, const qvDateTime& inSince, std::vector<rkLeaseHistoryEntry>& outEntries);
    void getSingleOption(std::uint32_t inServerID, std::uint32_t inNumber, const qvIPv6& inFirst, const qvIPv6& inSecond,
                         qvDHCPOptionValue& outValue, std::uint8_t inByte);
    void setSingleOption(std::uint32_t inServerID, std::uint32_t inNumber, const qvIPv6& inFirst, const qvIPv6& inSecond,
                         const qvDHCPOptionValue& inValue, std::uint8_t inByte);
    void getGroupList(std::uint32_t inServerID, std::vector<rkGroup>& outGroups);
    void createGroup(std::uint32_t inServerID, const rkGroup& inGroup);
    void updateGroup(std::uint32_t inServerID, const rkGroup& inNewGroup, const rkGroup& inOldGroup);
    void deleteGroup(std::uint32_t inServerID, const rkGroup& inGroup, bool inForce);
    bool getPolicyEnforcement(std::uint32_t inServerID, const qvIPv6& inScopeAddress);
    void setPolicyEnforcement(std::uint32_t inServerID, const qvIPv6& inScopeAddress, bool inEnforce);
    void getPolicies(std::uint32_t inServerID, const qvIPv6& inScopeAddress, std::vector<rkPolicy>& outPolicies);
    void createPolicy(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPolicy& inPolicy);
    void updatePolicy(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const std::string& inPreviousName,
                      const rkPolicy& inPolicy);
    void deletePolicy(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const std::string& inName);
    void getScopeInfoList(std::uint32_t inServerID, std::vector<rkScopeInfo>& outScopes,
                          std::vector<rkFailoverRelationship>& outRelationships, std::vector<rkLease>& outLeases,
                          std::vector<rkClientClass>& outClassesV4, std::vector<rkClientClass>& outClassesV6);
    // The ten client-class forwarders refuse a delegate that is not Kea without calling it.
    std::string getClientClassByScope(std::uint32_t inServerID, const rkScope& inScope);
    std::string getClientClassByPool(std::uint32_t inServerID, const rkPool& inPool, const qvIPv6& inScopeAddress);
    std::string getClientClassBySuperscope(std::uint32_t inServerID, const std::string& inSuperscope,
                                           std::uint8_t inIPVersion);
    std::vector<rkClientClass> getClientClasses(std::uint32_t inServerID, std::uint8_t inIPVersion);
    void createClientClass(std::uint32_t inServerID, rkClientClass& ioClass, const qvDHCPOptionValueList& inOptions,
                           std::uint8_t inIPVersion);
    void removeClientClass(std::uint32_t inServerID, const rkClientClass& inClass, std::uint8_t inIPVersion);
    void assignClientClassToScope(std::uint32_t inServerID, const rkScope& inScope, const std::string& inClassName);
    void assignClientClassToPool(std::uint32_t inServerID, const rkPool& inPool, const std::string& inClassName,
                                 const qvIPv6& inScopeAddress);
    void assignClientClassToSuperscope(std::uint32_t inServerID, const std::string& inSuperscope,
                                       const std::string& inClassName, std::uint8_t inIPVersion);
    void updateClientClass(std::uint32_t inServerID, const rkClientClass& inClass, const std::string& inPreviousName,
                           std::uint8_t inIPVersion);
    nlohmann::json sendKeaCommand(std::uint32_t inServerID, const nlohmann::json& inCommand);
    void getIPFromClientIdentifierReport(std::uint32_t inServerID, const std::string& inIdentifier,
                                         std::vector<qvDHCPReservation>& outReservations,
                                         std::vector<rkLeaseAddress>& outLeases);
    void removeSuperscope(std::uint32_t inServerID, const std::string& inSuperscope);

private:
    DelegatePointer keaDelegate(std::uint32_t inServerID) const;
    DelegatePointer makeDelegate(const rkServerInfo& inInfo);
    DelegatePointer refreshKnownDelegate(const rkServerInfo& inInfo, const DelegatePointer& inFound);
    DelegatePointer registerNewDelegate(const rkServerInfo& inInfo);
    static bool isLocalServer(const rkServerInfo& inInfo);
    static void scopeErrorTick();

    std::uint32_t itsNextServerID = 1;
    qvMemMutex itsControllerMutex;
    DelegateMap itsDelegates;
    // Guards the thread pointer: registrations trigger the thread while shutdown deletes it.
    mutable std::mutex itsThreadMutex;
    std::unique_ptr<qvTimerThread> itsScopeErrorCheckingTimerThread;
    std::uint32_t itsScopeErrorInterval = 0;
    // Guards the copy of the pointer only; the settings themselves never change.
    mutable std::mutex itsSettingsMutex;
    SettingsPointer itsSettings;
    mutable std::mutex itsFactoryMutex;
    DelegateFactory itsFactory;
};

// The health-check switch of the process's registry.
bool isHealthCheckDisabled();
