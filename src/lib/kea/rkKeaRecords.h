#pragma once
// The records that Kea's configuration converters fill besides the shared DHCP records (the
// client class is one of those): a subnet with its contents, the global parameters of each family, the lease database and
// control socket settings, the service's version, and the high-availability setup with its peers.
// Plain values; 4294967295 stands for a number that is not set.

#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "foundation/qvIPv6.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t kKeaNotSet = 4294967295u;

// rkClientClass and its assignments are the DHCP library's (dhcp/rkCommandTypes.h).

struct rkKeaSubnetContents {
    rkScope itsScope;
    std::vector<rkPool> itsPools;
    std::vector<qvDHCPReservation> itsReservations;
};

struct rkKeaGlobalParameters {
    std::string itsServerTag;
    std::string itsControlSocketName;
    std::string itsControlSocketType;
    std::uint32_t itsValidLifetime = kKeaNotSet;
    std::uint32_t itsMaxValidLifetime = kKeaNotSet;
    std::uint32_t itsMinValidLifetime = kKeaNotSet;
    std::uint32_t itsRenewTimer = kKeaNotSet;
    std::uint32_t itsRebindTimer = kKeaNotSet;
    std::uint32_t itsDeclineProbationPeriod = 86400;
};

struct rkKeaGlobalParameters4 : rkKeaGlobalParameters {
    std::string itsNextServer;
    bool itsEchoClientId = true;
    bool itsMatchClientId = true;
};

struct rkKeaGlobalParameters6 : rkKeaGlobalParameters {
    std::uint32_t itsPreferredLifetime = kKeaNotSet;
    std::uint32_t itsMaxPreferredLifetime = kKeaNotSet;
    std::uint32_t itsMinPreferredLifetime = kKeaNotSet;
};

struct rkKeaLeaseDatabase {
    enum Type : std::int32_t { kUnknown = 0, kMemfile = 1, kMySQL = 2, kPostgreSQL = 3, kCQL = 4 };
    std::string itsName;
    std::int32_t itsType = kUnknown;
};

struct rkKeaControlSocket {
    std::string itsSocketName;
    std::string itsSocketType;
};

// The caller chooses the starting values; the reader changes only what the text gives.
struct rkKeaVersion {
    std::int32_t itsMajor = 0;
    std::int32_t itsMinor = 0;
    std::int32_t itsPatch = 0;
};

// Role codes: 0 primary, 1 secondary, 2 standby, 3 backup, 4 unknown. State codes as Kea's
// state names map them (rkKeaTables.h); 11 is unknown.
enum rkKeaHARole : std::int32_t {
    kHARolePrimary = 0,
    kHARoleSecondary = 1,
    kHARoleStandby = 2,
    kHARoleBackup = 3,
    kHARoleUnknown = 4,
};
inline constexpr std::int32_t kHAStateUnknown = 11;

// One high-availability peer. The password is a credential held only for requests to that
// peer: nothing in the system logs or shows it.
class rkKeaHAPeer {
public:
    bool isPrimary() const { return itsRole == kHARolePrimary; }
    bool isSecondaryOrStandby() const { return itsRole == kHARoleSecondary || itsRole == kHARoleStandby; }
    // load-balancing, hot-standby, partner-down or communication-recovery,
    // partner-in-maintenance, passive-backup, terminated.
    bool isServing() const;
    void setState(std::int32_t inState) { itsState = inState; }

    friend bool operator==(const rkKeaHAPeer&, const rkKeaHAPeer&) = default;

    std::string itsName;
    std::string itsURL;
    std::int32_t itsRole = 0;
    std::int32_t itsState = 0;
    std::string itsBasicAuthUser;
    std::string itsBasicAuthPassword;
};

// The high-availability setup of one family as its configuration gives it; mode 0 and no peers
// when there is none.
struct rkKeaHAConfig {
    std::string itsName;
    std::int32_t itsMode = 0;
    std::vector<rkKeaHAPeer> itsPeers;  // this server's own entry first when the setup names it
    bool itsThisServerIsPrimary = false;
    bool itsUsesConfigDatabase = false;
};
