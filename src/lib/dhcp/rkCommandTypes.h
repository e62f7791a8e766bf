#pragma once
// The smaller records that single DHCP commands exchange: pool permits, vendor and user
// classes, client classes, policies, lease-file events, the entries of the inherited-options,
// scope-options-report and reconcile replies, scope errors, and two settings decoded from
// option values (the DNS update flags of the client FQDN option and the lease time).

#include "datastruct/qvField.h"
#include "dhcp/qvDHCPTypes.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvIPv6.h"

#include <cstdint>
#include <string>
#include <vector>

class qvNetReader;
class qvNetWriter;

enum : std::uint32_t {
    permitType_unknown = 0,
    permitType_allClients = 1,
    permitType_knownClients = 2,
    permitType_unknownClients = 3,
    permitType_dynamicBootpClients = 4,
    permitType_classMembers = 5,
};

enum : std::uint32_t {
    accessType_unknown = 0,
    accessType_allow = 1,
    accessType_deny = 2,
};

// An allow or deny statement of a pool.
struct rkPoolPermit {
    std::uint32_t itsPermit = permitType_unknown;
    std::uint32_t itsAccess = accessType_unknown;
    std::string itsClassName;  // for members of a class only

    friend bool operator==(const rkPoolPermit&, const rkPoolPermit&) = default;
};

// A vendor or user class.
struct rkDHCPClass {
    std::string itsText1;
    std::string itsText2;
    std::string itsText3;
};

struct rkClientClassAssignment {
    qvIPv6 itsScopeAddress;
    rkPool itsPool;
};

struct rkClientClass {
    std::string itsName;
    std::string itsTest;
    qvIPv6 itsNextServer;
    std::string itsServerHostname;
    std::string itsBootFileName;
    std::string itsFailoverRole;  // derived by the Kea configuration, never read from a class entry
    std::vector<rkClientClassAssignment> itsAssignments;  // the scopes and pools that name the class
};

struct rkPolicyCondition {
    std::uint16_t itsValue1 = 0;
    std::uint16_t itsValue2 = 0;
    std::uint32_t itsValue3 = 0;
    std::uint32_t itsValue4 = 0;
    std::uint32_t itsValue5 = 0;
    std::string itsText6;
    std::string itsText7;
};

struct rkPolicyLink {
    std::int32_t itsValue1 = -1;
    std::uint16_t itsValue2 = 0;
};

// Carried so that the policy commands can be read and answered; no delegate has policies.
struct rkPolicy {
    std::string itsName;
    std::string itsText2;
    std::uint32_t itsValue3 = 0;
    bool itsFlag4 = false;
    std::vector<rkPolicyCondition> itsConditions;
    std::vector<rkPolicyLink> itsLinks;
    std::vector<qvIPRange> itsRanges;
    bool itsFlagA = false;
    bool itsFlagB = false;
    bool itsFlagC = false;
    bool itsFlagD = false;
    bool itsFlagE = false;
    bool itsFlagF = false;
    std::string itsText;
    std::uint16_t itsValue16 = 0;
    std::uint32_t itsValue32 = 0;
};

// One event of a lease file.
struct rkLeaseHistoryEntry {
    static constexpr std::uint8_t kActive = 10;
    static constexpr std::uint8_t kFree = 12;
    static constexpr std::uint8_t kExpired = 17;
    static constexpr std::uint8_t kBOOTP = 20;

    std::uint8_t itsKind = 0;
    qvDateTime itsTime;
    std::string itsDescription;  // "Expires: " and the end time for an active lease
    std::string itsText2;
    std::string itsText3;
    std::string itsText4;
};

// One level of inherited options.
struct rkInheritedOptionsQuery {
    qvIPv6 itsScopeAddress;  // unset for the superscope and global levels
    std::string itsGroupName;
    qvDHCPReservation itsReservation;
    rkPool itsPool;
    std::string itsSuperscopeName;
    qvDHCPOptionValueList itsValues;
};

// The place whose options a command means; each option command sends its own choice of fields.
struct rkOptionLocation {
    rkScopeRef itsScopeRef;
    std::string itsGroupName;
    std::string itsPolicyName;
    qvDHCPReservation itsReservation;
    rkPool itsPool;
    rkClientClass itsClientClass;
    std::string itsSuperscopeName;
    std::uint8_t itsIPVersion = 4;
};

struct rkScopeOptionsReportEntry {
    qvIPv6 itsScopeAddress;
    std::string itsScopeText;
    std::string itsValueText;
    bool itsFlag = false;
};

struct rkReconcileEntry {
    qvIPv6 itsFirstAddress;
    qvIPv6 itsSecondAddress;
    std::uint16_t itsValue = 0;
};

// A scope error of the periodic check; entries are the same error whatever their texts.
struct rkScopeError {
    rkScopeError() = default;
    rkScopeError(const qvIPv6& inScopeAddress, std::uint16_t inCode, const std::string& inText)
        : itsScopeAddress(inScopeAddress), itsCode(inCode), itsText(inText) {}
    bool operator==(const rkScopeError& inOther) const {
        return itsScopeAddress == inOther.itsScopeAddress && itsCode == inOther.itsCode;
    }
    bool operator!=(const rkScopeError& inOther) const { return !(*this == inOther); }

    qvIPv6 itsScopeAddress;
    std::uint16_t itsCode = 0;
    std::string itsText;
};

// The flags of the client FQDN option.
struct rkDNSUpdateSettings {
    // The first "::81" (DHCPv4) or "::39" (DHCPv6) value; nothing changes without one or for
    // an empty text. A value that is not an unsigned decimal number throws
    // std::invalid_argument and changes nothing.
    void fromOptionList(const qvDHCPOptionValueList& inValues);
    void fromValueText(const std::string& inText);
    std::uint32_t toBitMask() const;
    std::string toBitMaskText() const;

    bool itsLeadingFlag = false;  // left alone by the operations above
    bool itsBit0 = false;
    bool itsBit4 = false;
    bool itsBit2 = false;
    bool itsBit1 = false;
    bool itsBit6 = false;
};

struct rkLeaseDuration {
    enum Kind : std::uint32_t { kNotSet = 0, kInfinite = 1, kLimited = 2 };
    static constexpr std::uint32_t kDefaultSeconds = 691200;  // eight days

    // From the first "::51" value (any case); kNotSet and eight days without one. A value
    // that is not an unsigned decimal number throws std::invalid_argument, leaving those.
    void fromOptionList(const qvDHCPOptionValueList& inValues);

    std::uint32_t itsKind = kNotSet;
    std::uint32_t itsSeconds = kDefaultSeconds;
};

// Records of two texts and of one text, for the commands that answer with nothing more.
struct rkTextPair {
    std::string itsFirst;
    std::string itsSecond;
};

struct rkSingleText {
    std::string itsText;
};

// ---- Wire forms ---------------------------------------------------------------------------
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkPoolPermit& inPermit);
qvNetReader& operator>>(qvNetReader& ioReader, rkPoolPermit& ioPermit);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkDHCPClass& inClass);
qvNetReader& operator>>(qvNetReader& ioReader, rkDHCPClass& ioClass);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkClientClass& inClass);
qvNetReader& operator>>(qvNetReader& ioReader, rkClientClass& ioClass);
// The flags travel A B E D C F. Conditions and links are resized to the counts read and read
// in place; ranges are appended.
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkPolicy& inPolicy);
qvNetReader& operator>>(qvNetReader& ioReader, rkPolicy& ioPolicy);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkLeaseHistoryEntry& inEntry);
qvNetReader& operator>>(qvNetReader& ioReader, rkLeaseHistoryEntry& ioEntry);
// The values read are appended to those held.
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkInheritedOptionsQuery& inQuery);
qvNetReader& operator>>(qvNetReader& ioReader, rkInheritedOptionsQuery& ioQuery);
// The scope text travels before the scope address.
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkScopeOptionsReportEntry& inEntry);
qvNetReader& operator>>(qvNetReader& ioReader, rkScopeOptionsReportEntry& ioEntry);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkReconcileEntry& inEntry);
qvNetReader& operator>>(qvNetReader& ioReader, rkReconcileEntry& ioEntry);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkScopeError& inError);
qvNetReader& operator>>(qvNetReader& ioReader, rkScopeError& ioError);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkTextPair& inRecord);
qvNetReader& operator>>(qvNetReader& ioReader, rkTextPair& ioRecord);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkSingleText& inRecord);
qvNetReader& operator>>(qvNetReader& ioReader, rkSingleText& ioRecord);
