#pragma once
// The value by which a DHCP server recognises a client: a hardware address, a DUID with its
// IAID, a client-id, a relay circuit-id, a flex-id or any other identifier. Reservations and
// leases carry one; delegates build them from what their servers report, and the central
// server sends them as a kind byte and a text.

#include "foundation/qvException.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class qvNetReader;
class qvNetWriter;

namespace qv::ex {

class InvalidReservationIdentifier : public qvException {
public:
    static constexpr qvErrorCode kErrorCode = 5376;
    explicit InvalidReservationIdentifier(const std::string& inText);
    // "The <display text>: "<value>" is not valid."
    InvalidReservationIdentifier(const std::string& inDisplayText, const std::string& inValue);
};

}  // namespace qv::ex

class qvReservationIdentifier {
public:
    // Any code outside these behaves as kGeneric and keeps its own number.
    enum Kind : std::int32_t {
        kGeneric = 0,
        kDUID = 1,
        kClientID = 61,
        kMAC = 80,
        kCircuitID = 82,
        kFlexID = 100,
    };
    static constexpr std::uint32_t kMaxDUIDLength = 512;

    // The identifier a new reservation starts with: the empty MAC address, no IAID.
    qvReservationIdentifier() = default;
    // From a text form; a DUID may end in a blank- or TAB-separated IAID. Without validation
    // nothing is refused: a bad MAC text stays as it is and a bad IAID is dropped.
    qvReservationIdentifier(std::string_view inText, std::int32_t inKind, bool inValidate);
    // A DUID with its IAID; always validated.
    qvReservationIdentifier(const std::string& inDUID, std::uint32_t inIAID);

    // Kind 80 with the normalised address when the text is a MAC address, else kind 0.
    static qvReservationIdentifier fromHardwareAddress(std::string_view inText);
    // The per-kind check and normalisation of a value (a MAC address in its colon form).
    static std::string validateValue(std::string_view inText, std::int32_t inKind, bool inValidate);

    static const char* typeKeyword(std::int32_t inKind);
    static const char* typeDisplayName(std::int32_t inKind);
    // The identifier names of Kea documents, exact case; every other word gives 0.
    static std::int32_t kindFromKeyword(std::string_view inKeyword);
    static std::int32_t knownKind(std::int32_t inKind);

    // The value, and for a DUID with an IAID a TAB and the IAID in decimal.
    std::string toString() const;
    const std::string& value() const { return itsValue; }
    std::uint32_t iaid() const { return itsHasIAID ? itsIAID : 0; }
    bool hasIAID() const { return itsHasIAID; }
    std::int32_t kind() const { return itsKind; }
    std::pair<std::string, std::string> keywordAndText() const;
    // The text searches and comparisons of values use: a MAC address in its colon form, a
    // client-id in hex bytes without separators in lower case, otherwise the text form.
    std::string canonicalValue() const;
    // The text form without separators, in lower case.
    std::string compactText() const;

    // The search text is read as an identifier of this kind; an empty search matches.
    bool containsValue(const std::string& inSearch) const;
    bool startsWithValue(const std::string& inSearch) const;
    bool endsWithValue(const std::string& inSearch) const;

    // Same kind and the same text once case and separators are ignored.
    friend bool operator==(const qvReservationIdentifier& inFirst, const qvReservationIdentifier& inSecond);
    friend bool operator!=(const qvReservationIdentifier& inFirst, const qvReservationIdentifier& inSecond) {
        return !(inFirst == inSecond);
    }
    // Kind first, then the lower-case text forms byte by byte (separators count here).
    friend bool operator<(const qvReservationIdentifier& inFirst, const qvReservationIdentifier& inSecond);
    friend bool operator>(const qvReservationIdentifier& inFirst, const qvReservationIdentifier& inSecond) {
        return inSecond < inFirst;
    }

private:
    std::string itsValue;
    std::uint32_t itsIAID = 0;
    bool itsHasIAID = false;  // only ever true for a DUID
    std::int32_t itsKind = kMAC;
};


// The low 8 bits of the kind, then the text form. The reader never validates.
qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvReservationIdentifier& inIdentifier);
qvNetReader& operator>>(qvNetReader& ioReader, qvReservationIdentifier& outIdentifier);
