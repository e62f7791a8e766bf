// Leases of the lease commands: the entries of "lease4-get-all" and "lease6-get-all" replies and
// the arguments of "lease4-add" and "lease6-add".
#include "kea/rkKeaConfig.h"

#include "dns/qvDNSNameUtils.h"
#include "foundation/qvJson.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"

#include <stdexcept>

namespace {

using json = nlohmann::json;

struct IdentifierKey {
    const char* key;
    std::int32_t kind;
};
// A DHCPv4 lease's identifier keys in the order they are looked at: the hardware address wins.
constexpr IdentifierKey kLease4IdentifierKeys[] = {
    {"hw-address", qvReservationIdentifier::kMAC},
    {"duid", qvReservationIdentifier::kDUID},
    {"circuit-id", qvReservationIdentifier::kCircuitID},
    {"client-id", qvReservationIdentifier::kClientID},
};

// Null, [] and {} count as absent, while an empty string, 0 and false count as present. outValue
// is written only when the result is true.
bool isPresent(const json& inObject, const char* inKey, const json*& outValue) {
    const auto theFound = inObject.find(inKey);
    if (theFound == inObject.end() || theFound->is_null()) return false;
    if ((theFound->is_array() || theFound->is_object()) && theFound->empty()) return false;
    outValue = &*theFound;
    return true;
}

// readOptionalString without the copy: a million-lease reply reads three of them per lease.
const std::string* optionalText(const json& inObject, const char* inKey) {
    const json* theValue = nullptr;
    if (!inObject.is_object() || !isPresent(inObject, inKey, theValue)) return nullptr;
    if (!theValue->is_string()) theValue->get<std::string>();  // the library's own type error
    // The pointer leads into the given object, so it must not outlive the reply it was read from.
    return &theValue->get_ref<const std::string&>();
}

// The identifier of one lease entry; kind 0 when it has none that reads.
qvReservationIdentifier leaseIdentifier(const json& inEntry, bool inIPv4) {
    // In a DHCPv4 entry the first key present decides. If its "hw-address" cannot be read, the
    // exception leaves the loop and the "duid" behind it is not tried; the entry then ends with
    // the kGeneric kind.
    try {
        if (inIPv4) {
            for (const IdentifierKey& theKey : kLease4IdentifierKeys) {
                if (const std::string* theText = optionalText(inEntry, theKey.key))
                    return qvReservationIdentifier(*theText, theKey.kind, true);
            }
        } else if (const std::string* theDUID = optionalText(inEntry, "duid")) {
            // Kea always sends the IAID with the DUID; without it the lease cannot be told apart.
            const auto theIAID = inEntry.find("iaid");
            // A DUID without an IAID falls through to the kGeneric result. The hardware address is
            // not used in its place, because that branch is taken only when there is no DUID.
            if (theIAID != inEntry.end()) return qvReservationIdentifier(*theDUID, qv::json::toUInt32(*theIAID));
        } else if (const std::string* theMAC = optionalText(inEntry, "hw-address")) {
            return qvReservationIdentifier(*theMAC, qvReservationIdentifier::kMAC, true);
        }
    } catch (const qv::ex::InvalidReservationIdentifier&) {
    }
    return qvReservationIdentifier(std::string_view(), qvReservationIdentifier::kGeneric, false);
}

// month/day/year and the 12-hour time with seconds, of the wall-clock seconds (no zone shift).
std::string expiryText(std::uint32_t inSeconds) {
    const qvDateTime theTime(inSeconds);
    std::string theText = theTime.getDate().toString(3, true, false);
    theText += ' ';
    theText += theTime.getTime().toString(":", true, false);
    return theText;
}

}  // namespace

std::optional<std::string> rkKeaConfig::readOptionalString(const json& inObject, const char* inKey) {
    const std::string* theText = optionalText(inObject, inKey);
    return theText ? std::optional<std::string>(*theText) : std::nullopt;
}

// Appends to ioLeases, so several replies can be gathered in one vector. Reserving first avoids
// repeated moves of the leases when a reply is large. Arguments without "leases" add nothing.
void rkKeaConfig::readLeases(const json& inArguments, std::vector<rkLease>& ioLeases) {
    if (!inArguments.is_object()) return;
    const auto theLeases = inArguments.find("leases");
    if (theLeases == inArguments.end()) return;
    ioLeases.reserve(ioLeases.size() + theLeases->size());
    for (const json& theEntry : *theLeases) readLease(theEntry, ioLeases);
}

// Turns one entry into a lease or skips it, so that one unusable entry does not cost the rest of
// the reply. A text key holding another JSON type is different: its exception ends the whole
// reading.
void rkKeaConfig::readLease(const json& inEntry, std::vector<rkLease>& ioLeases) {
    const std::string* theAddressText = optionalText(inEntry, "ip-address");
    const qvIPv6 theAddress(theAddressText ? theAddressText->c_str() : "");
    if (!theAddress.isSet()) {
        logPrintf(0, "Invalid IP address \"%s\" found when parsing lease data from Kea.",
                  theAddressText ? *theAddressText : std::string("<NN>"));
        return;
    }
    qvReservationIdentifier theIdentifier = leaseIdentifier(inEntry, theAddress.isIPv4());
    if (theIdentifier.kind() == qvReservationIdentifier::kGeneric) {
        logPrintf(0,
                  "No client identifier or hardware address found when parsing lease data for IP address "
                  "\"%s\" from Kea.",
                  *theAddressText);
        return;
    }
    const json* theLifetime = nullptr;
    const auto theCltt = inEntry.find("cltt");
    // Without the last transaction time or a lifetime no expiry can be worked out. Such entries
    // are skipped without a log line, as are those with a lifetime of 0.
    if (theCltt == inEntry.end() || !isPresent(inEntry, "valid-lft", theLifetime)) return;
    // The expiry is the last transaction time plus the lifetime: a "cltt" of 1700000000 and a
    // "valid-lft" of 3600 give 1700003600. The sum is kept in 32 bits.
    const std::uint32_t theValid = qv::json::toUInt32(*theLifetime);
    if (theValid == 0) return;
    // An infinite lifetime stays infinite whatever the last transaction time.
    const std::uint32_t theExpiry =
        theValid == kKeaNotSet ? theValid : static_cast<std::uint32_t>(qv::json::toUInt32(*theCltt) + theValid);

    // The lease is added only after the checks that can skip an entry, so a skipped one leaves no
    // empty element behind.
    rkLease& theLease = ioLeases.emplace_back();
    theLease.itsIP = theAddress;
    if (const std::string* theHostName = optionalText(inEntry, "hostname")) theLease.itsHostName = *theHostName;
    theLease.itsExpires = expiryText(theExpiry);
    theLease.itsClientIdentifier = std::move(theIdentifier);
}

// The address is written before the host name and expiry are checked, so ioArguments is partly
// filled when one of them throws and should not be sent then.
void rkKeaConfig::writeLease(json& ioArguments, const rkLease& inLease) {
    ioArguments["ip-address"] = inLease.itsIP.toString(true);
    // An empty host name leaves the key out. A final dot is accepted, so "host.example.org."
    // passes and is sent with the dot.
    if (!inLease.itsHostName.empty()) {
        if (!isValidDomainName(inLease.itsHostName, kDomainAllowFinalDot))
            throw qv::ex::Exception<5376>("invalid hostname.");
        ioArguments["hostname"] = inLease.itsHostName;
    }
    // Without an expiry the key is omitted and Kea works the time out from the valid lifetime.
    if (!inLease.itsExpires.empty()) {
        qvDateTime theExpiry;
        try {
            // The parser's std::invalid_argument becomes a DHCPError that quotes the text, so
            // callers handle a bad date like other DHCP errors.
            theExpiry = qvDateTime::fromString(inLease.itsExpires);
        } catch (const std::invalid_argument&) {
            throw qv::ex::DHCPError(fmt::format("Lease expiry ill-formatted, given: \"{}\".", inLease.itsExpires));
        }
        ioArguments["expire"] = theExpiry.getSeconds();
    }
    const qvReservationIdentifier& theIdentifier = inLease.itsClientIdentifier;
    // A DUID is sent together with its IAID, as one DHCPv6 client can hold several leases that
    // differ only in the IAID. Other kinds need just the single key written below.
    if (theIdentifier.kind() == qvReservationIdentifier::kDUID) {
        ioArguments["duid"] = theIdentifier.value();
        ioArguments["iaid"] = theIdentifier.iaid();
        return;
    }
    // The hardware address gets its key here and not from typeKeyword; it is the same "hw-address"
    // that leaseIdentifier reads.
    const char* theKey = theIdentifier.kind() == qvReservationIdentifier::kMAC
                             ? "hw-address"
                             : qvReservationIdentifier::typeKeyword(theIdentifier.kind());
    ioArguments[theKey] = theIdentifier.canonicalValue();
}
