// Subnets, pools, reservations and client classes.
#include "kea/rkKeaConfig.h"

#include "foundation/qvJson.h"
#include "foundation/qvException.h"
#include "foundation/qvStringUtils.h"

namespace {

using json = nlohmann::json;

constexpr const char* kPoolPrefix = "Error parsing pool from pools,";

// Identifier keys of a reservation, in the order they are looked at.
struct IdentifierKey {
    const char* key;
    std::int32_t kind;
};
constexpr IdentifierKey kReservationIdentifierKeys[] = {
    {"hw-address", qvReservationIdentifier::kMAC},     {"duid", qvReservationIdentifier::kDUID},
    {"client-id", qvReservationIdentifier::kClientID}, {"circuit-id", qvReservationIdentifier::kCircuitID},
    {"flex-id", qvReservationIdentifier::kFlexID},
};

// The address text of pools, classes and leases: dotted IPv4, compressed IPv6.
std::string addressText(const qvIPv6& inAddress) { return inAddress.toString(true); }

// Gives a pointer to the text inside inObject itself, with no copy made, so it holds only while
// that JSON value lives unchanged. A missing key and a value of another type both give nullptr;
// callers cannot tell them apart.
const std::string* stringMember(const json& inObject, const char* inKey) {
    const auto theFound = inObject.find(inKey);
    if (theFound == inObject.end() || !theFound->is_string()) return nullptr;
    return &theFound->get_ref<const std::string&>();
}

}  // namespace

bool rkKeaConfig::readAddress(const json& inValue, qvIPv6& outAddress) {
    if (!inValue.is_string()) throw qv::ex::Exception<261>("ip-address is ill-defined");
    const qvIPv6 theAddress(inValue.get_ref<const std::string&>());
    if (theAddress.isSet()) {
        outAddress = theAddress;
        return true;
    }
    if (theAddress.isIPv4()) {
        outAddress = theAddress;
        return false;
    }
    throw qv::ex::Exception<261>("ip-address is not valid");
}

void rkKeaConfig::readScope(const json& inSubnet, rkScope& ioScope) {
    std::string theText;
    try {
        theText = inSubnet.at("subnet").get<std::string>();
    } catch (const json::out_of_range& theError) {
        throw qv::ex::Exception<261>(fmt::format("Unable to parse subnet from json, error: {}", theError.what()));
    }
    // A text that is no range leaves whatever the parser left.
    qvStringUtils::strToAddressRange(theText, ioScope.itsAddress, ioScope.itsLastAddress);
    // The JSON flag is the opposite of the field: "disabledScope": true gives 0, and false or no
    // such key gives 1.
    ioScope.itsEnabled = inSubnet.value("disabledScope", false) ? 0 : 1;
    ioScope.itsName = kScopeTextPlaceholder;
    ioScope.itsDescription = kScopeTextPlaceholder;
}

std::uint64_t rkKeaConfig::readSubnetId(const json& inSubnet) {
    const auto theFound = inSubnet.find("id");
    if (!inSubnet.is_object() || theFound == inSubnet.end())
        throw qv::ex::Exception<288>("Subnet misconfigured, missing id parameter in Kea config");
    return qv::json::toUInt64(*theFound);
}

// Appends to ioPools rather than replacing its content. No "pools" list means no pools, but one
// bad entry in the list throws, and the pools read before it stay in ioPools.
void rkKeaConfig::readPools(const json& inSubnet, std::vector<rkPool>& ioPools) {
    if (!inSubnet.is_object()) return;
    const auto thePools = inSubnet.find("pools");
    if (thePools == inSubnet.end() || !thePools->is_array()) return;
    ioPools.reserve(ioPools.size() + thePools->size());
    for (const json& theEntry : *thePools) {
        rkPool thePool;
        readPool(theEntry, thePool);
        ioPools.push_back(std::move(thePool));
    }
}

void rkKeaConfig::readPool(const json& inPool, rkPool& outPool) {
    if (!inPool.is_object()) throw qv::ex::Exception<261>(fmt::format("{} pool is ill-defined.", kPoolPrefix));
    const auto theFound = inPool.find("pool");
    if (theFound == inPool.end()) {
        // This exception is built for its text alone and never thrown, so that the message carries
        // the library's usual wording for a missing key after the pool prefix.
        const json::out_of_range theError = json::out_of_range::create(403, "key 'pool' not found", &inPool);
        throw qv::ex::Exception<261>(fmt::format("{} out of range: {}.", kPoolPrefix, theError.what()));
    }
    if (!theFound->is_string()) throw qv::ex::Exception<261>(fmt::format("{} pool is ill-defined.", kPoolPrefix));
    if (!qvStringUtils::strToAddressRange(theFound->get_ref<const std::string&>(), outPool.itsFrom, outPool.itsTo))
        throw qv::ex::Exception<261>(fmt::format("{} addresses are ill-defined.", kPoolPrefix));
    outPool.itsText4.clear();
    outPool.itsFailoverRole.clear();
    // The class name is kept as it stands in itsText4, while the role is set for just two names:
    // "HA_server1" gives "primary", and a class such as "guests" leaves the role empty. writePool
    // goes by the role alone.
    if (const std::string* theClass = stringMember(inPool, "client-class")) {
        outPool.itsText4 = *theClass;
        if (*theClass == "HA_server1") outPool.itsFailoverRole = "primary";
        else if (*theClass == "HA_server2") outPool.itsFailoverRole = "secondary";
    }
    outPool.itsFailoverPeer.clear();
    outPool.itsText2.clear();
}

void rkKeaConfig::writePool(json& ioPool, const rkPool& inPool) {
    ioPool["pool"] = addressText(inPool.itsFrom) + " - " + addressText(inPool.itsTo);
    // Without a role, a "client-class" already in ioPool stays as it is, which keeps classes that
    // readPool gave no role.
    if (inPool.itsFailoverRole.empty()) return;
    if (inPool.itsFailoverRole == "primary") ioPool["client-class"] = "HA_server1";
    else if (inPool.itsFailoverRole == "secondary") ioPool["client-class"] = "HA_server2";
    else throw qv::ex::Exception<261>(fmt::format("Unsupported role: {}", inPool.itsFailoverRole));
}

void rkKeaConfig::readReservationIdentifier(const json& inReservation, qvReservationIdentifier& outIdentifier) {
    // The first key that holds a string decides, and later ones are not looked at. With
    // "hw-address": 5 and "duid": "01:02" the number is passed over and the DUID is taken.
    for (const IdentifierKey& theKey : kReservationIdentifierKeys) {
        if (const std::string* theText = stringMember(inReservation, theKey.key)) {
            outIdentifier = qvReservationIdentifier(*theText, theKey.kind, true);
            return;
        }
    }
    throw qv::ex::Exception<261>("unable to determine client identifier");
}

// outReservation is assigned in the last statement, so a throw on the way leaves it as it was. An
// identifier is required; addresses and host name may be missing.
void rkKeaConfig::readReservation(const json& inReservation, qvDHCPReservation& outReservation) {
    if (!inReservation.is_object() || inReservation.empty())
        throw qv::ex::Exception<261>("reservation json entry is empty or non-object");
    std::vector<qvIPv6> theAddresses;
    if (const auto theFound = inReservation.find("ip-address"); theFound != inReservation.end()) {
        qvIPv6 theAddress;
        readAddress(*theFound, theAddress);
        if (!theAddress.isIPv4()) throw qv::ex::Exception<261>("parsed ip-address is IPv6, should be IPv4");
        theAddresses.push_back(theAddress);
    }
    // Unlike "ip-address", a value of the wrong type is ignored here, and the entries may be of
    // either family.
    if (const auto theFound = inReservation.find("ip-addresses");
        theFound != inReservation.end() && theFound->is_array()) {
        theAddresses.reserve(theAddresses.size() + theFound->size());
        for (const json& theValue : *theFound) {
            qvIPv6 theAddress;
            readAddress(theValue, theAddress);
            theAddresses.push_back(theAddress);
        }
    }
    std::string theHostName;
    if (const auto theFound = inReservation.find("hostname"); theFound != inReservation.end()) {
        if (!theFound->is_string()) throw qv::ex::Exception<261>("parsed hostname is not string");
        theHostName = theFound->get<std::string>();
    }
    qvReservationIdentifier theIdentifier;
    readReservationIdentifier(inReservation, theIdentifier);
    outReservation = qvDHCPReservation(std::string(), theIdentifier, std::string(), std::string(), theHostName,
                                       std::string(), std::string(), std::string(), theAddresses);
}

void rkKeaConfig::readReservations(const json& inSubnet, std::vector<qvDHCPReservation>& ioReservations) {
    if (!inSubnet.is_object()) return;
    const auto theList = inSubnet.find("reservations");
    if (theList == inSubnet.end() || !theList->is_array()) return;
    ioReservations.reserve(ioReservations.size() + theList->size());
    for (const json& theEntry : *theList) {
        qvDHCPReservation theReservation;
        try {
            // Adds the place to the message: "unable to determine client identifier" becomes
            // "Error parsing reservation from reservations, unable to determine client
            // identifier."
            readReservation(theEntry, theReservation);
        } catch (const qv::ex::Exception<261>& theError) {
            // The inner text loses its own full stop; the outer one ends the sentence.
            std::string theText = theError.what();
            if (!theText.empty() && theText.back() == '.') theText.pop_back();
            throw qv::ex::Exception<261>(fmt::format("Error parsing reservation from reservations, {}.", theText));
        }
        ioReservations.push_back(std::move(theReservation));
    }
}

void rkKeaConfig::readClientClass(const json& inClass, rkClientClass& ioClass) {
    ioClass.itsName = inClass.value("name", std::string());
    ioClass.itsTest = inClass.value("test", std::string());
    if (const auto theFound = inClass.find("next-server"); theFound != inClass.end()) {
        qvIPv6 theAddress;
        readAddress(*theFound, theAddress);
        // 0.0.0.0 is Kea's way of saying "none".
        ioClass.itsNextServer = theAddress.isSet() ? theAddress : qvIPv6();
    } else {
        ioClass.itsNextServer = qvIPv6();
    }
    ioClass.itsServerHostname = inClass.value("server-hostname", std::string());
    ioClass.itsBootFileName = inClass.value("boot-file-name", std::string());
}

void rkKeaConfig::readClientClasses(const json& inRoot, std::vector<rkClientClass>& ioClasses) {
    // Here the list must exist: at throws the library's out_of_range without it, whereas readPools
    // and readReservations take a missing list as empty.
    const json& theClasses = inRoot.at("client-classes");
    ioClasses.reserve(ioClasses.size() + theClasses.size());
    for (const json& theEntry : theClasses) {
        rkClientClass theClass;
        readClientClass(theEntry, theClass);
        ioClasses.push_back(std::move(theClass));
    }
}

void rkKeaConfig::writeClientClass(json& ioClass, const rkClientClass& inClass) {
    ioClass["name"] = inClass.itsName;
    // An empty setting removes its key instead of being skipped, since ioClass may still hold the
    // value from before. Keys not named in this method are left alone.
    const auto setOrErase = [&ioClass](const char* inKey, bool inSet, const std::string& inValue) {
        if (inSet) ioClass[inKey] = inValue;
        else ioClass.erase(inKey);
    };
    setOrErase("test", !inClass.itsTest.empty(), inClass.itsTest);
    // Arguments are evaluated before the call, so the condition stands here twice to keep
    // addressText from being called on an unset address.
    setOrErase("next-server", inClass.itsNextServer.isSet(),
               inClass.itsNextServer.isSet() ? addressText(inClass.itsNextServer) : std::string());
    setOrErase("server-hostname", !inClass.itsServerHostname.empty(), inClass.itsServerHostname);
    setOrErase("boot-file-name", !inClass.itsBootFileName.empty(), inClass.itsBootFileName);
}

// The scope fields are overwritten, while pools and reservations are added to the lists, so start
// with an empty ioContents to get one subnet alone. A throw leaves the parts read before it in
// place. The subnet's id is not read here.
void rkKeaConfig::readScopeWithContents(const json& inSubnet, rkKeaSubnetContents& ioContents) {
    readScope(inSubnet, ioContents.itsScope);
    readPools(inSubnet, ioContents.itsPools);
    readReservations(inSubnet, ioContents.itsReservations);
}
