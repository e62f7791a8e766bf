#pragma once
// The delegate of a router or switch whose DHCP server is configured through its command shell:
// one interactive SSH shell per device, command lines typed into it, output read up to the next
// prompt. The device's configuration is read into a pool model that is reused for 60 s and
// marked stale by every configuration line sent.
//
// Every public operation holds itsDelegateMutex for its whole run, so one device sees one
// command dialogue at a time; the inner operations assume it is held.

#include "rkServerDelegate.h"

#include "foundation/qvTimer.h"

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct ssh_session_struct;
struct ssh_channel_struct;

struct rkIOSNetworkPool {
    rkScope scope;
    rkPool pool;
    qvDHCPOptionValueList properties;
    qvDHCPOptionValueList options;
};

struct rkIOSHostPool {
    qvDHCPReservation reservation;
    qvDHCPOptionValueList properties;
    qvDHCPOptionValueList options;
};

struct rkIOSExcludeRange {
    qvIPv6 from;
    qvIPv6 to;
};

struct rkIOSConfig {
    std::map<qvIPv6, rkIOSNetworkPool> networkPools;
    std::map<qvIPv6, rkIOSHostPool> hostPools;
    std::vector<rkIOSExcludeRange> excludeRanges;
    qvDHCPOptionValueList serverProperties;
    bool sawEnd = false;
};

// The time limits and where the device keys are trusted from; tests shorten the limits.
struct rkIOSSessionSettings {
    std::uint32_t itsPromptWaitMs = 30999;
    std::uint32_t itsCacheAgeMs = 60000;
    std::uint32_t itsConnectTimeoutSeconds = 30;
    std::uint16_t itsPort = 22;
    std::string itsKnownHostsFile;
};

class rkIOSServerDelegate4 : public rkServerDelegate {
public:
    explicit rkIOSServerDelegate4(const rkServerInfo& inInfo);
    // Settings given directly, for callers that have no daemon preferences.
    rkIOSServerDelegate4(const rkServerInfo& inInfo, const rkIOSSessionSettings& inSettings);
    ~rkIOSServerDelegate4() override;

    bool initialize() override;
    int getServiceStatus() override;

    // ---- reads ----------------------------------------------------------------------------
    void getServerProperties(qvDHCPOptionValueList& outValues) override;
    qvDHCPOptionValueList getOptions(const rkOptionLocation& inLocation) override;
    std::vector<rkScope> getScopeList() override;
    void getScope(const qvIPv6& inScopeAddress, rkScope& outScope) override;
    void getScopeProperties(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues) override;
    std::vector<rkPool> getPools(const rkScopeRef& inScope) override;
    std::vector<qvIPRange> getExcludeRanges(const rkScopeRef& inScope) override;
    std::vector<qvDHCPReservation> getReservations(const rkScopeRef& inScope) override;
    std::vector<rkLease> getLeases(const rkScopeRef& inScope) override;
    void getIPFromClientIdentifierReport(const std::string& inIdentifier,
                                         std::vector<qvDHCPReservation>& outReservations,
                                         std::vector<rkLeaseAddress>& outLeases) override;

    // ---- writes ---------------------------------------------------------------------------
    void setServerProperties(const qvDHCPOptionValueList& inValues, bool& outFlag) override;
    void setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues) override;
    void createScope(const rkScope& inScope) override;
    void updateScope(const rkScope& inNewScope, const rkScope& inOldScope, bool inFlag1, bool inFlag2) override;
    void enableScopes(const std::vector<qvIPv6>& inScopes, bool inEnable) override;
    void deleteScope(const rkScope& inScope) override;
    void setScopeProperties(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues) override;
    void createPool(const qvIPv6& inScopeAddress, const rkPool& inPool, std::string& outText,
                    const rkFailoverPeer& inPeer) override;
    void updatePool(const qvIPv6& inScopeAddress, const rkPool& inNewPool, const rkPool& inOldPool,
                    std::string& outText, const rkFailoverPeer& inPeer, bool inRemoveUnusedPeer) override;
    void deletePool(const qvIPv6& inScopeAddress, const rkPool& inPool, bool inRemoveUnusedPeer) override;
    void createExcludeRange(const rkScopeRef& inScope, const qvIPRange& inRange, std::string& outText) override;
    void deleteExcludeRange(const rkScopeRef& inScope, const qvIPRange& inRange, std::string& outText) override;
    void createReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation, std::string& outText) override;
    void saveReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                         const qvDHCPReservation& inNewReservation, const qvDHCPReservation& inOldReservation,
                         std::string& outText) override;
    void deleteReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation, std::string& outText) override;
    void deleteLease(const qvIPv6& inScopeAddress, const qvIPv6& inLeaseAddress) override;

    // ---- the command session --------------------------------------------------------------
    virtual bool isConnected();
    virtual void doSend(const std::string& inCommand);
    virtual std::istringstream sendCommand(const std::string& inCommand, bool inCheckErrors);

    std::string runCommand(const std::string& inCommand, bool inCheckErrors);
    std::string runCommand(const std::string& inCommand) { return runCommand(inCommand, true); }
    void ensureConnected(bool inReconnect);
    void connect();
    void disconnect() noexcept;
    void getIOSVersion(std::string& outVersion, std::uint16_t& outMajor, std::uint16_t& outMinor);
    void write_config();
    void clearBinding(const qvIPv6& inAddress);

    // The error lines of a reply; throws the exception the first "%" line stands for.
    static void checkErrorLines(const std::string& inCommandText, const std::string& inOutput);
    // The version warning for the status text; empty when none is due.
    static std::string versionWarning(const std::string& inVersion, std::uint16_t inMajor, std::int16_t inMinor);
    // The version word of "show version" output as the version text and its two numbers.
    static void parseVersion(std::istream& ioOutput, std::string& outVersion, std::uint16_t& outMajor,
                             std::uint16_t& outMinor);

    // ---- the readers ----------------------------------------------------------------------
    void parseConfigIfNeeded();
    rkIOSConfig parseRunningConfig(std::istream& ioStream);
    std::vector<rkScope> parsePoolStatistics(std::istream& ioStream);
    static std::vector<rkLease> parseBindings(std::istream& ioStream);
    void getScopeLeases(const qvIPv6& inScopeAddress, std::vector<rkLease>& outLeases);
    // The prompt at the end of "terminal length 0" output; empty when it ends in none.
    static std::string detectPrompt(const std::string& inOutput);

    // ---- rendering of values into pool lines -----------------------------------------------
    std::map<std::string, std::string> buildOptionCommands(const qvDHCPOptionValueList& inValues);

    const std::string& serverPrompt() const { return itsServerPrompt; }
    bool configIsFresh() const;
    const std::string& statusText() const { return itsWarningText; }

protected:
    friend class rkIOSConfigModeGuard;

    // ---- pieces of the writes --------------------------------------------------------------
    void writeGlobalCommands(const qvDHCPOptionValueList& inValues);
    void writePoolOptions(const std::string& inPoolName, const qvDHCPOptionValueList& inValues);
    void writeScope(const rkScope& inScope, bool inIsCreate);
    void writeReservation(const qvDHCPReservation& inReservation, bool inIsCreate);
    void writeScopeProperties(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues);
    void setScopeOptions(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues);
    void setReservationOptions(const std::string& inName, const qvDHCPOptionValueList& inValues);
    void removeExcludeRange(const qvIPRange& inRange, bool inOwnMode);
    void removePool(const std::string& inName, bool inOwnMode);
    void forgetPool(const std::string& inName);
    void getScopeOptions(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues);
    void getReservationOptions(const std::string& inName, qvDHCPOptionValueList& outValues);
    const rkIOSNetworkPool& networkPoolAt(const qvIPv6& inScopeAddress) const;
    const rkIOSHostPool* hostPoolNamed(const std::string& inName) const;

    bool parsePool(const std::vector<std::string>& inHeadWords, const std::string& inName,
                   std::istream& ioStream, rkIOSConfig& ioConfig);
    void addPoolValue(const std::vector<std::string>& inWords, rkIOSConfig& ioConfig, qvDHCPOptionValueList& ioOptions,
                      qvDHCPOptionValueList& ioProperties);
    const qvFieldDef* optionDefinition(const std::string& inID) const;

    std::string addressText() const;
    // The command as log lines and errors may show it.
    std::string shownCommand(const std::string& inCommand) const;
    std::string readAvailableOutput();

    std::map<qvIPv6, rkIOSNetworkPool> itsNetworkPools;
    std::map<qvIPv6, rkIOSHostPool> itsHostPools;
    std::set<std::string> itsPoolNames;
    std::vector<rkIOSExcludeRange> itsExcludeRanges;
    qvDHCPOptionValueList itsServerProperties;

    ssh_session_struct* itsSession = nullptr;
    ssh_channel_struct* itsChannel = nullptr;
    qvTimer itsConfigTimer{0};
    std::string itsServerPrompt;
    bool itsInitialized = false;
    rkIOSSessionSettings itsSettings;
    // Set while the enable password is the command: nothing may quote it.
    bool itsSendingSecret = false;
    // Set while "enable" and its password are read: the privileged prompt also ends a read.
    std::string itsEnablePrompt;
};

// Leaves configuration mode when a write sequence ends, by return or by exception.
class rkIOSConfigModeGuard {
public:
    explicit rkIOSConfigModeGuard(rkIOSServerDelegate4& inDelegate) : itsDelegate(inDelegate) {}
    rkIOSConfigModeGuard(const rkIOSConfigModeGuard&) = delete;
    rkIOSConfigModeGuard& operator=(const rkIOSConfigModeGuard&) = delete;
    ~rkIOSConfigModeGuard();

    bool itsInPool = false;

private:
    rkIOSServerDelegate4& itsDelegate;
};
