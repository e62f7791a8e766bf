// High-availability setups: the HA hook library's configuration objects, the lease-commands
// library beside it and the two load-balancing classes.
#include "kea/rkKeaConfig.h"

#include "foundation/qvException.h"
#include "foundation/qvStringUtils.h"
#include "kea/rkKeaTables.h"
#include "net/qvLookupThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace {

using json = nlohmann::json;

// The two names are fixed and do not depend on the peers, which is why lacksHAClientClasses can
// check for them without being given a relationship.
constexpr const char* kHAClassFirst = "HA_server1";
constexpr const char* kHAClassSecond = "HA_server2";

// Only the end of the path is compared, so the directory a library is installed in does not
// matter. The entry must have a "library" string, otherwise at() or get_ref throws;
// removeHARelationship tests for the key first.
bool isLibrary(const json& inEntry, std::int32_t inHook) {
    return qvStringUtils::endsWith(inEntry.at("library").get_ref<const std::string&>(), kKeaHookLibraries.at(inHook),
                                   false);
}

json peerObject(const std::string& inName, const std::string& inURL, const char* inRole) {
    return {{"auto-failover", true}, {"name", inName}, {"url", inURL}, {"role", inRole}};
}

// The name of a configuration object: its "name", else the first two usable peers' names in the
// order the HA reader puts them (by role), so that what the reader lists can be removed.
std::optional<std::string> configurationName(const json& inObject) {
    if (const auto theName = inObject.find("name"); theName != inObject.end()) return theName->get<std::string>();
    const auto thePeers = inObject.find("peers");
    if (thePeers == inObject.end() || !thePeers->is_array()) return std::nullopt;
    // Peers are collected with the code of their role, since the document may list them in any
    // order. A peer without "url" or "name" does not count.
    std::vector<std::pair<std::int32_t, std::string>> theUsable;
    for (const json& thePeer : *thePeers)
        if (thePeer.is_object() && thePeer.contains("url") && thePeer.contains("name"))
            theUsable.emplace_back(keaHARoleCode(thePeer.value("role", std::string())), thePeer.at("name").get<std::string>());
    if (theUsable.size() < 2) return std::nullopt;
    // Stable, so peers with equal role codes keep their document order. If "beta" with code 1 is
    // listed before "alpha" with code 0, the name is still "alpha-beta".
    std::stable_sort(theUsable.begin(), theUsable.end(),
                     [](const auto& inFirst, const auto& inSecond) { return inFirst.first < inSecond.first; });
    return fmt::format("{}-{}", theUsable[0].second, theUsable[1].second);
}

// Code 5389, and caught as the not-found error 288 as well.
class HARelationshipNotFound : public qv::ex::Exception<288> {
public:
    static constexpr const char* kText = "The high availability relationship does not exist.";
    HARelationshipNotFound() : qv::ex::Exception<288>(kText) { errorMessage = qvErrorMessage(5389, kText); }
};

// In load balancing, Kea's HA library puts each packet into a class named "HA_" plus the name of
// the server that is to answer it. The class built here follows that membership: for the server
// "alpha" its test is member('HA_alpha').
rkClientClass haClass(const char* inName, const std::string& inServer) {
    rkClientClass theClass;
    theClass.itsName = inName;
    theClass.itsTest = fmt::format("member('HA_{}')", inServer);
    return theClass;
}

}  // namespace

std::string rkKeaUtils::makePeerUrl(const std::string& inName, const qvIPv6& inAddress) {
    std::string theHost;
    if (inAddress.isSet()) {
        theHost = inAddress.isIPv4() ? inAddress.toString(true) : "[" + inAddress.toString(true) + "]";
    } else {
        std::vector<qvIPv6> theAddresses;
        try {
            theAddresses = qvNameLookuper::getAddresses(inName);
        } catch (const qvException&) {
            // An unknown name fails as a name without a usable address does.
        }
        // Loopback addresses are passed over because a host's own name often resolves to one, and
        // the other peer could not reach it there. IPv6 results are skipped too, so a name with
        // only IPv6 addresses ends in the exception below.
        const auto theUsable = std::find_if(theAddresses.begin(), theAddresses.end(),
                                            [](const qvIPv6& inFound) { return inFound.isIPv4() && !inFound.isLoopback(); });
        if (theUsable == theAddresses.end())
            throw qv::ex::Exception<261>(
                fmt::format("Unable to connect to failover server: {} at {}", inName, inAddress.toString(true)));
        theHost = theUsable->toString(true);
    }
    return "http://" + theHost + ":8000";
}

// Three cases are handled: no hook libraries at all, libraries without the HA one, and an HA entry
// that has no relationship yet. A server that already has a relationship is refused, so at most
// one is set up this way.
void rkKeaConfig::createHARelationship(const rkFailoverRelationship& inRelationship, const std::string& inThisServerName) {
    edit([&] {
        // The service fails a setup whose "this-server-name" names no peer; so does this.
        if (inThisServerName != inRelationship.itsPrimaryServer && inThisServerName != inRelationship.itsSecondaryServer)
            throw qv::ex::Exception<261>(fmt::format(
                "The high-availability relationship \"{}\" does not name the Kea DHCP server \"{}\" as a peer.",
                inRelationship.itsName, inThisServerName));
        // Mode 1 is hot standby and any other value is treated as load balancing. The choice sets
        // both "mode" and the second peer's role, "standby" or "secondary", which have to agree.
        const bool theHotStandby = inRelationship.itsMode == 1;
        // Both URLs are worked out before the document is touched, so a name that cannot be
        // resolved throws while the hook libraries are still unchanged.
        const std::string theFirstURL =
            rkKeaUtils::makePeerUrl(inRelationship.itsPrimaryServer, inRelationship.itsPrimaryAddress);
        const std::string theSecondURL =
            rkKeaUtils::makePeerUrl(inRelationship.itsSecondaryServer, inRelationship.itsSecondaryAddress);
        json theConfiguration = {
            {"this-server-name", inThisServerName},
            {"mode", theHotStandby ? "hot-standby" : "load-balancing"},
            {"name", inRelationship.itsName},
            {"multi-threading", {{"enable-multi-threading", false}, {"http-dedicated-listener", false}}},
            {"peers", json::array({peerObject(inRelationship.itsPrimaryServer, theFirstURL, "primary"),
                                   peerObject(inRelationship.itsSecondaryServer, theSecondURL,
                                              theHotStandby ? "standby" : "secondary")})},
        };

        json& theFamily = familyObject();
        // Without a list, both libraries are entered at once. The lease commands library is needed
        // because the HA peers send each other their lease updates through its commands.
        if (!theFamily.is_object() || !theFamily.contains("hooks-libraries")) {
            theFamily["hooks-libraries"] = json::array(
                {{{"library", rkKeaUtils::findHookLibrary(kKeaHookHA)},
                  {"parameters", {{"high-availability", json::array({std::move(theConfiguration)})}}}},
                 {{"library", rkKeaUtils::findHookLibrary(kKeaHookLeaseCommands)}}});
            return;
        }
        json& theHooks = theFamily["hooks-libraries"];
        std::optional<std::string> theHint;
        for (const json& theEntry : theHooks)
            if (theEntry.is_object() && theEntry.contains("library")) {
                // The directory of the first listed library is the hint for finding the new ones:
                // "/opt/hooks/a.so" gives "/opt/hooks". If no entry names a library, the hint
                // stays unset.
                theHint = std::filesystem::path(theEntry.at("library").get<std::string>()).parent_path().string();
                break;
            }
        // Points into theHooks, where a push_back may move the elements. The lease commands entry
        // is therefore appended only after the last use of this pointer.
        json* theHAEntry = nullptr;
        for (json& theEntry : theHooks)
            if (isLibrary(theEntry, kKeaHookHA)) {
                theHAEntry = &theEntry;
                break;
            }
        if (!theHAEntry) {
            theHooks.push_back({{"library", rkKeaUtils::findHookLibrary(kKeaHookHA, theHint)},
                                {"parameters", {{"high-availability", json::array({std::move(theConfiguration)})}}}});
        } else {
            // operator[] creates missing "parameters" and "high-availability" members as null, so
            // an HA entry without any configuration reaches the check below as null.
            json& theList = (*theHAEntry)["parameters"]["high-availability"];
            // Null, [] and {} count as "no relationship yet" and are turned into an array below.
            // Anything else, even a plain string or number, is taken as an existing setup and is
            // not overwritten.
            if ((theList.is_structured() && !theList.empty()) || (theList.is_primitive() && !theList.is_null()))
                throw qv::ex::Exception<289>(fmt::format(
                    "There already exists a high-availability relationship for the Kea DHCP server \"{}\".",
                    inThisServerName));
            if (!theList.is_array()) theList = json::array();
            theList.push_back(std::move(theConfiguration));
        }
        // An entry that is already there is kept, so the library is not listed twice.
        if (std::none_of(theHooks.begin(), theHooks.end(),
                         [](const json& inEntry) { return isLibrary(inEntry, kKeaHookLeaseCommands); }))
            theHooks.push_back({{"library", rkKeaUtils::findHookLibrary(kKeaHookLeaseCommands, theHint)}});
    });
}

// Finds the relationship by the name that configurationName gives, and takes the whole library
// entry out when its last configuration goes. The lease commands library stays in the list.
void rkKeaConfig::removeHARelationship(const rkFailoverRelationship& inRelationship) {
    edit([&] {
        json& theFamily = familyObject();
        json* theHooks = member(theFamily, "hooks-libraries");
        if (theHooks && theHooks->is_array()) {
            for (std::size_t theIndex = 0; theIndex < theHooks->size(); ++theIndex) {
                json& theEntry = (*theHooks)[theIndex];
                if (!theEntry.is_object() || !theEntry.contains("library") || !isLibrary(theEntry, kKeaHookHA)) continue;
                json* theParameters = member(theEntry, "parameters");
                json* theList = theParameters ? member(*theParameters, "high-availability") : nullptr;
                // An HA entry without a configuration list is passed over and the search goes on
                // with the next library.
                if (!theList || !theList->is_array()) continue;
                for (std::size_t thePosition = 0; thePosition < theList->size(); ++thePosition) {
                    const json& theObject = (*theList)[thePosition];
                    // A configuration without a usable name yields an empty optional, which
                    // compares unequal to any string, so it is never removed by accident.
                    if (!theObject.is_object() || configurationName(theObject) != inRelationship.itsName) continue;
                    theList->erase(thePosition);
                    // The service refuses an HA library entry without a configuration, and
                    // would then run without any of its hooks.
                    if (theList->empty()) theHooks->erase(theIndex);
                    // Leaving at once matters: after the erase, theObject and perhaps theEntry no
                    // longer refer to what was examined, and the indexes have shifted.
                    return;
                }
                // Only the first HA entry that has a list is searched. If the name is not in it,
                // the not-found error follows, as it does when there are no hook libraries.
                break;
            }
        }
        throw HARelationshipNotFound();
    });
}

// A class that is there already (or gone already) is passed over before the edit, since a
// failed edit would make the delegate fetch the document again instead of pushing it.
bool rkKeaConfig::hasClientClass(const std::string& inName) const {
    // More lenient than findClientClass: a missing list, a list that is not an array or a name
    // that is not a string simply gives false, so the check can run on any document without a JSON
    // type error.
    const json* theClasses = member(familyObject(), "client-classes");
    if (!theClasses || !theClasses->is_array()) return false;
    return std::any_of(theClasses->begin(), theClasses->end(), [&inName](const json& inClass) {
        const json* theName = member(inClass, "name");
        return theName && theName->is_string() && theName->get_ref<const std::string&>() == inName;
    });
}

// The classes belong to load balancing, mode 0, so other modes add nothing. True means that at
// least one class was created and the document has changed.
bool rkKeaConfig::addHAClientClasses(const rkFailoverRelationship& inRelationship) {
    if (inRelationship.itsMode != 0) return false;
    bool theAdded = false;
    for (const rkClientClass& theClass : {haClass(kHAClassFirst, inRelationship.itsPrimaryServer),
                                          haClass(kHAClassSecond, inRelationship.itsSecondaryServer)}) {
        // Only the name is compared; a class already present keeps its own test expression.
        if (hasClientClass(theClass.itsName)) continue;
        createClientClass(theClass);
        theAdded = true;
    }
    return theAdded;
}

bool rkKeaConfig::lacksHAClientClasses() const {
    return !hasClientClass(kHAClassFirst) || !hasClientClass(kHAClassSecond);
}

// The relationship supplies only the mode, since the classes are removed by their fixed names. If
// just one of them exists, it is removed and the result is true.
bool rkKeaConfig::removeHAClientClasses(const rkFailoverRelationship& inRelationship) {
    if (inRelationship.itsMode != 0) return false;
    bool theRemoved = false;
    for (const char* theName : {kHAClassFirst, kHAClassSecond}) {
        if (!hasClientClass(theName)) continue;
        removeClientClass(theName);
        theRemoved = true;
    }
    return theRemoved;
}

rkKeaHAConfig rkKeaConfig::getHighAvailability() const {
    rkKeaHAConfig theConfig;
    readHighAvailability(familyObject(), theConfig);
    return theConfig;
}
