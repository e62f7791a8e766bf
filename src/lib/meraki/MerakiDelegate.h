#pragma once
// One Meraki Dashboard account served as a DHCP server: its organisations' appliance networks
// read as cloud networks, subnets and scopes. The full synchronisation is answered from an
// in-memory state that two background operations keep current while incremental
// synchronisation is on; scope contents always come fresh from the Dashboard and are folded into
// that state on the way.
//
// The controller's delegate interface lives with the daemon; the daemon's delegate for server
// type 5 derives from this class as well, so that its commands reach these operations by a cast.
//
// Lock order: itsSyncMutex (a whole full synchronisation), then the state's mutex.

#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCloudTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "datastruct/qvField.h"
#include "dhcp/rkNetTypes.h"
#include "foundation/qvDateTime.h"
#include "http/qvCprClient.h"
#include "meraki/MerakiAPI.h"
#include "meraki/MerakiMapper.h"
#include "meraki/MerakiProviderProperties.h"
#include "meraki/MerakiRetryStrategy.h"
#include "meraki/MerakiState.h"
#include "meraki/MerakiSyncOperations.h"
#include "runtime/qvOperation.h"
#include "settings/uloSystemSettings.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace meraki {

// What one scope reads from the Dashboard.
struct ScopeSnapshot {
    ApplianceLan lan;
    std::map<std::string, NetworkClient> clients;  // of the VLAN, or of the network for a single LAN
    std::vector<Device> devices;                   // reply order
};

struct ScopeDetails {
    rkSubnet subnet;
    std::vector<rkLease> leases;
};

// Devices, then the LAN, then its clients of the last seven days: three requests.
ScopeSnapshot fetchScopeSnapshot(const MerakiAPI& inAPI, const ScopeKey& inKey);
// The snapshot, folded into the state's copy of its network when the state knows the network.
ScopeSnapshot refreshScope(sync::MerakiState& ioState, const MerakiAPI& inAPI, const ScopeKey& inKey);
// A copy of the network's clients under the state's mutex; empty for a network it does not know.
std::map<std::string, NetworkClient> getScopeClients(const sync::MerakiState& inState, const ScopeKey& inKey);

using OptionDefinitionMap = std::unordered_map<std::string, qvFieldDef>;

// The LAN's custom options with a definition, by their "::code" ids, in list order; array values
// without white space.
qvDHCPOptionValueList customOptionValues(const LanDhcpData& inSettings, const OptionDefinitionMap& inDefinitions);
// Name servers (::6), lease time (::51) and boot options (::66, ::67) behind the custom ones; an
// id a custom option already holds gets a warning text in place of a second value.
void appendStandardOptionValues(qvDHCPOptionValueList& ioValues, const LanDhcpData& inSettings);

// Meraki holds one address per reservation, identified by MAC: 293 otherwise.
void checkMerakiReservation(const qvDHCPReservation& inReservation);
// The two texts as validated MAC addresses; a text that is no MAC address throws the
// identifier's validation error.
bool macAddressesEqual(const std::string& inFirst, const std::string& inSecond);

// The proxy of the settings, the stored password decrypted.
qv::http::ProxySettings readWebProxySettings(const uloSystemSettings& inSettings);

class MerakiDelegate {
public:
    // Parses the account settings (the record's fourth connection text) before any client
    // exists; a CA file, when given, replaces the host's bundle for the Dashboard's certificate.
    MerakiDelegate(const rkServerInfo& inServerInfo, SettingsSource inSettings, const std::string& inCAFile = {});
    MerakiDelegate(const MerakiDelegate&) = delete;
    MerakiDelegate& operator=(const MerakiDelegate&) = delete;
    // Cancels every synchronisation operation still running and waits for it.
    virtual ~MerakiDelegate();

    // Checks the key with one organisation list: 1028 for a key the Dashboard refuses.
    bool initialize();
    // Reconfigures the shared client when the retry, proxy or revocation settings differ from the
    // previous ones (always without previous settings).
    void configureHttpClient(const std::shared_ptr<const uloSystemSettings>& inSettings,
                             const std::shared_ptr<const uloSystemSettings>& inPrevious);

    // The built-in DHCPv4 definitions without the subnet mask and the name servers.
    void getOptionsInfo(qvFieldDefList& outDefinitions) const { outDefinitions = itsOptionDefinitions; }
    // The LAN's settings as option values; nothing at the server level.
    qvDHCPOptionValueList getOptions(const rkOptionLocation& inLocation) const;

    // Changes of one VLAN: each reads the VLAN, changes its DHCP data and sends the changed part
    // back with one update. A single LAN is refused (517) and a VLAN that does not answer DHCP
    // gets the operation's 5376 text, both before any update is sent.
    void setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues);
    void createExcludeRange(const rkScopeRef& inScope, const qvIPRange& inRange);
    void deleteExcludeRange(const rkScopeRef& inScope, const qvIPRange& inRange);
    void createReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation);
    void saveReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                         const qvDHCPReservation& inNewReservation, const qvDHCPReservation& inOldReservation);
    void deleteReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation);

    // The full synchronisation.
    rkCloudState getState();
    ScopeDetails getScopeContents(const rkScopeRef& inScope);
    // 291 before the first full synchronisation that started the background operations.
    std::vector<rkScopeLeaseHistory> getScopeLeaseHistory(const qvDateTime& inSince, const rkScopeRef& inScope);

    const MerakiProviderProperties& providerProperties() const { return itsProviderProperties; }
    const MerakiAPI& api() const { return itsAPI; }
    const std::shared_ptr<qv::http::CprClient>& httpClient() const { return itsHttpClient; }
    // The retry strategy set last (for the settings checks).
    std::shared_ptr<const MerakiRetryStrategy> retryStrategy() const { return std::atomic_load(&itsRetryStrategy); }
    std::uint64_t clientConfigurations() const { return itsClientConfigurations.load(); }
    // The operations of the pair started last (empty before the first).
    std::shared_ptr<IncrementalSyncOperation> incrementalSync() const { return std::atomic_load(&itsIncrementalSync); }
    std::shared_ptr<NetworkClientSyncOperation> networkClientSync() {
        std::lock_guard<std::mutex> theLock(itsSyncMutex);
        return itsNetworkClientSync;
    }

private:
    void setRetryStrategy(std::uint32_t inMaxRetryAfter, std::uint32_t inServerErrorDelay);
    // Steps shared by the VLAN changes: the single-LAN and DHCP-disabled refusals, then the
    // read, the change (which gives the update's body) and the update, under the VLAN's own
    // mutex so that two commands on one VLAN do not undo each other's change.
    void changeVlan(const ScopeKey& inKey, const char* inDisabledText,
                    const std::function<nlohmann::json(Vlan&)>& inChange);
    std::shared_ptr<std::mutex> vlanMutex(const ScopeKey& inKey);

    qvFieldDefList itsOptionDefinitions;
    OptionDefinitionMap itsOptionDefinitionsById;
    std::string itsServerName;
    SettingsSource itsSettings;
    std::mutex itsSyncMutex;
    qv::OperationExecutor itsExecutor;
    std::shared_ptr<IncrementalSyncOperation> itsIncrementalSync;  // atomic access only
    std::shared_ptr<NetworkClientSyncOperation> itsNetworkClientSync;  // under itsSyncMutex
    MerakiProviderProperties itsProviderProperties;
    std::shared_ptr<qv::http::CprClient> itsHttpClient;
    MerakiAPI itsAPI;
    std::shared_ptr<const MerakiRetryStrategy> itsRetryStrategy;  // atomic access only
    std::atomic<std::uint64_t> itsClientConfigurations{0};
    std::mutex itsVlanMutexesMutex;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<std::mutex>> itsVlanMutexes;
};

}  // namespace meraki
