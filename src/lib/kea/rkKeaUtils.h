#pragma once
// The Kea helpers that work on one value at a time: option definitions and their data types,
// option spaces, option data, the pseudo-options of the lifetime and relay parameters, the level
// an option request addresses, the high-availability role of a class expression, the control
// socket and the hook library files.

#include "datastruct/qvField.h"
#include "dhcp/qvDHCPTypes.h"
#include "foundation/qvIPv6.h"
#include "net/qvTCPEndpoint.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

class qvPreferences;

namespace kea {

// The endpoint of a Kea control socket: a Unix-domain stream.
class Socket : public qvTCPEndpoint {
public:
    using qvTCPEndpoint::qvTCPEndpoint;
    ~Socket() override;
};

}  // namespace kea

// An option space as it is reported with the vendor and user classes: name, empty, name.
struct rkKeaOptionSpace {
    std::string itsName;
    std::string itsText2;
    std::string itsText3;
    friend bool operator==(const rkKeaOptionSpace&, const rkKeaOptionSpace&) = default;
};

// The pseudo-option ids and the option location codes.
inline constexpr const char* kKeaValidLifetimeOption = "::51";
inline constexpr const char* kKeaRelayAddressOption = "::82";
enum rkKeaOptionLocation : std::int32_t {
    kOptionLocationGlobal = 3,
    kOptionLocationScope = 7,
    kOptionLocationReservation = 9,
    kOptionLocationPool = 10,
    kOptionLocationSharedNetwork = 23,
    kOptionLocationClientClass = 42,
};

namespace rkKeaUtils {

using json = nlohmann::json;

// ---- Option definitions ------------------------------------------------------------------
// The definition of one Kea data type (ASCII case-insensitive); false, and the definition
// untouched, for a type the system does not show.
bool keaTypeToFieldDef(const std::string& inID, const std::string& inName, const std::string& inKeaType,
                       qvFieldDef& outDefinition);
// The definitions of an "option-def" array in its order, each record followed by its fields,
// and the option spaces in the order first met. Malformed elements are passed over.
std::pair<qvFieldDefList, std::vector<rkKeaOptionSpace>> readOptionDefinitions(const json& inValue);
// The "option-def" object of one definition for family 4 or 6.
json optionInfoToJson(const qvFieldDef& inDefinition, int inFamily);
std::string keaOptionSpace(const std::string& inSpace, int inFamily);
// The space of a JSON value: the standard spaces "dhcp4" and "dhcp6" become the empty text.
std::string optionSpaceFromJson(const json& inValue);

// ---- Option data -------------------------------------------------------------------------
// Appends the option values of an "option-data" array; false when the value is not an array.
bool readOptionData(const json& inValue, const qvFieldDefList& inDefinitions, qvDHCPOptionValueList& ioValues);
void addPseudoOptionDefinitions(qvFieldDefList& ioDefinitions);
// The pseudo-options that the properties "valid-lifetime" and "relay-ip-address" set.
void addPseudoOptionValues(const qvDHCPOptionValueList& inProperties, qvDHCPOptionValueList& ioValues,
                           qvFieldDefList& ioDefinitions);
std::int32_t getOptionLocationType(const qvIPv6& inScopeAddress, const qvDHCPReservation& inReservation,
                                   const qvIPRange& inPoolRange, const std::string& inClassName,
                                   const std::string& inSharedNetworkName);

// ---- Client-class expressions ------------------------------------------------------------
// "primary", "secondary" or empty: which HA server's class the expression requires. Throws
// qv::ex::Exception<1793> for an expression it cannot read.
std::string haRoleOfClassExpression(const std::string& inExpression, const std::vector<std::string>& inPrimaryNames,
                                    const std::vector<std::string>& inSecondaryNames);

// ---- Control socket ----------------------------------------------------------------------
inline constexpr std::uint32_t kControlSocketChunk = 8192;
// The deadline of one whole exchange (connection, request and every read of the reply), so that
// a silent or stopped peer cannot hold the caller's mutex longer.
inline constexpr std::int32_t kControlSocketTimeout = 10000;

// A Unix-domain socket at the path (following symbolic links).
bool isSocket(const std::string& inPath);
// Whether the user may serve a control socket: root, Kea's service account ("_kea", "kea") or
// the daemon's own user. A socket of anybody else could hand a planted listener whole
// configurations with their passwords.
bool isTrustedSocketOwner(uid_t inUser);
// The first candidate (the configured name, then the usual places) that is a socket owned by a
// trusted user; empty when none is.
std::string findControlSocket(const std::string& inConfiguredName, int inFamily);
// One request and its whole reply; the peer must run as a trusted user (515 otherwise). The
// exchange ends at inTimeout (none when negative): kea::control::ex::NoAnswer (258) unless what
// arrived by then is one whole JSON text.
std::string exchangeOverControlSocket(qvIPEndpoint& ioEndpoint, const std::string& inPath,
                                      const std::string& inRequest, std::int32_t inTimeout = kControlSocketTimeout);

// ---- Hook libraries and paths ------------------------------------------------------------
// The path of a hook library: the preference "keaHooksLocation", the known directory, the
// first standard directory holding the file, else the Debian directory. std::out_of_range for
// an unknown id. The first form reads the daemon's preferences (none outside a daemon).
std::string findHookLibrary(std::int32_t inHookID, const std::optional<std::string>& inKnownDirectory = std::nullopt);
std::string findHookLibrary(std::int32_t inHookID, const std::optional<std::string>& inKnownDirectory,
                            qvPreferences* inPreferences);
// The file inside the directory, every backslash turned into a slash.
std::string joinPath(const std::string& inDirectory, const std::string& inFileName);

// ---- High-availability peers ------------------------------------------------------------
// "http://" host ":8000": the address when set (IPv6 in brackets), otherwise the first IPv4
// address of the name that is no loopback address. The lookup ends when the calling thread is
// asked to stop; qv::ex::Exception<261> when no such address is found.
std::string makePeerUrl(const std::string& inName, const qvIPv6& inAddress);

// ---- JSON streams ------------------------------------------------------------------------
// False, the value untouched, for text that is not JSON; other errors reach the caller.
bool parseJson(std::istream& ioInput, json& outValue);
bool writeJsonToStream(std::ostream& ioOutput, const json& inValue, std::string& outError);

}  // namespace rkKeaUtils
