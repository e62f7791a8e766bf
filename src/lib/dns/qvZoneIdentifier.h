#pragma once
// The identity of one zone on one managed server: its view, its name, and what else tells
// apart zones of the same name (a second name and the provider's own zone id). The key of
// every zone map.

#include <string>

class qvNetReader;
class qvNetWriter;

class qvZoneIdentifier {
public:
    // The default identity, "uninitialized.invalid." in no view.
    qvZoneIdentifier();
    qvZoneIdentifier(const std::string& inView, const std::string& inName, const std::string& inSecondName = {},
                     const std::string& inProviderId = {});

    const std::string& view() const { return itsView; }
    const std::string& name() const { return itsName; }
    // ASCII lower case, made absolute; the comparisons use it.
    const std::string& canonicalName() const { return itsCanonicalName; }
    const std::string& secondName() const { return itsSecondName; }
    const std::string& providerId() const { return itsProviderId; }

    bool isUninitialized() const;
    bool isSecondNameUnset() const;
    // View, canonical name, provider id, then second name (an unset one first), byte-wise.
    bool operator<(const qvZoneIdentifier& inOther) const;
    bool equals(const qvZoneIdentifier& inOther) const;
    bool operator==(const qvZoneIdentifier& inOther) const { return equals(inOther); }
    bool operator!=(const qvZoneIdentifier& inOther) const { return !equals(inOther); }
    // The name made absolute (case kept), then "[view]" and "[second name]" when present.
    std::string displayName() const;

private:
    std::string itsView;
    std::string itsName;
    std::string itsCanonicalName;
    std::string itsSecondName;
    std::string itsProviderId;
};

using qvZoneID = qvZoneIdentifier;

// Four texts: name as passed, view, second name, provider id. The reader builds the identity
// anew (canonical name derived, second name lower-cased) and changes the target only when all
// four texts were read.
qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvZoneIdentifier& inZone);
qvNetReader& operator>>(qvNetReader& ioReader, qvZoneIdentifier& outZone);

// True when the zone text is empty or the name equals its absolute form, ASCII case ignored.
bool isSameZoneName(const std::string& inName, const std::string& inZone);
