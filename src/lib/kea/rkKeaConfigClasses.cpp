// Client classes: the entries of "client-classes" and the "client-class" members of subnets,
// pools and shared networks that bind them.
#include "kea/rkKeaConfig.h"

#include "foundation/qvException.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <algorithm>

namespace {

using json = nlohmann::json;

// Reads and edits client classes in the JSON configuration and keeps their definitions in step
// with the "client-class" members that refer to them. A binding is nothing but a name, so renaming
// or removing a class has to be carried into active subnets, disabled subnets, their pools and the
// shared networks. forEachSubnetList supplies the subnet lists for those walks, and the methods
// that change something do so inside a callable handed to edit(). An object without the member has
// no class, which the getters report as an empty string.
std::string classOf(const json& inObject) {
    if (!inObject.is_object()) return std::string();
    const auto theFound = inObject.find("client-class");
    return theFound == inObject.end() ? std::string() : theFound->get<std::string>();
}

// Compares the JSON value itself, so a member that is not a string is simply unequal, where
// classOf would throw. A missing member matches no name, not even an empty one.
bool namesClass(const json& inObject, const std::string& inName) {
    if (!inObject.is_object()) return false;
    const auto theFound = inObject.find("client-class");
    return theFound != inObject.end() && *theFound == inName;
}

// The subnet and every pool of it whose "client-class" is the name.
template <typename Visit>
void forEachNaming(json& ioSubnet, const std::string& inName, Visit&& inVisit) {
    if (namesClass(ioSubnet, inName)) inVisit(ioSubnet);
    if (!ioSubnet.is_object()) return;
    // Looked up after the subnet itself was visited, so the visitor may add or erase members of
    // the subnet.
    const auto thePools = ioSubnet.find("pools");
    if (thePools == ioSubnet.end() || !thePools->is_array()) return;
    for (json& thePool : *thePools)
        if (namesClass(thePool, inName)) inVisit(thePool);
}

// Shared by creation and renaming, so both report a name clash with the same number and text.
[[noreturn]] void classExists(const std::string& inName) {
    throw qv::ex::Exception<16555>(fmt::format("Client class \"{}\" already exists on the server", inName));
}

}  // namespace

// Hands over whole lists, not single subnets. Subnets inside shared networks are included
// regardless of the flag, which governs the disabled list alone.
void rkKeaConfig::forEachSubnetList(bool inWithDisabled, const std::function<void(json&)>& inVisit) {
    if (json* theList = activeSubnets()) inVisit(*theList);
    if (inWithDisabled)
        if (json* theList = disabledSubnets()) inVisit(*theList);
    if (json* theNetworks = sharedNetworks())
        for (json& theNetwork : *theNetworks)
            if (json* theList = member(theNetwork, itsSubnetKey)) inVisit(*theList);
}

void rkKeaConfig::forEachSubnetList(bool inWithDisabled, const std::function<void(const json&)>& inVisit) const {
    // Casting const away lets both overloads share one walk. The configuration stays unchanged
    // because the visitor still receives each list as const.
    const_cast<rkKeaConfig*>(this)->forEachSubnetList(inWithDisabled,
                                                      std::function<void(json&)>([&](json& inList) { inVisit(inList); }));
}

// Joins two sources: the definitions are read first, then the subnets are walked to attach their
// bindings. Classes bound to a shared network itself get no assignment here.
std::vector<rkClientClass> rkKeaConfig::getClientClasses() const {
    std::vector<rkClientClass> theClasses;
    const json& theFamily = familyObject();
    if (!member(theFamily, "client-classes")) return theClasses;
    readClientClasses(theFamily, theClasses);
    // The pointer refers into theClasses and stays valid because the vector does not grow during
    // the walk. A binding whose name has no definition gives null and is skipped.
    const auto findRecord = [&theClasses](const std::string& inName) -> rkClientClass* {
        for (rkClientClass& theClass : theClasses)
            if (theClass.itsName == inName) return &theClass;
        return nullptr;
    };
    forEachSubnetList(true, std::function<void(const json&)>([&](const json& inList) {
        for (const json& theSubnet : inList) {
            qvIPv6 theFirst, theLast;
            qvStringUtils::strToAddressRange(theSubnet.at("subnet").get<std::string>(), theFirst, theLast);
            // An empty rkPool stands for a binding of the subnet as a whole. A subnet bound to a
            // class that also has one pool bound to it therefore yields two assignments: one with
            // the empty pool, one with the pool read.
            if (theSubnet.contains("client-class"))
                if (rkClientClass* theClass = findRecord(classOf(theSubnet)))
                    theClass->itsAssignments.push_back({theFirst, rkPool()});
            const json* thePools = member(theSubnet, "pools");
            if (!thePools) continue;
            for (const json& thePool : *thePools) {
                if (!thePool.is_object() || !thePool.contains("client-class")) continue;
                rkClientClass* theClass = findRecord(classOf(thePool));
                if (!theClass) continue;
                rkPool theRead;
                readPool(thePool, theRead);
                theClass->itsAssignments.push_back({theFirst, std::move(theRead)});
            }
        }
    }));
    // The names are fetched once and compared with every class after the walk.
    const auto theNames = haClassNames();
    for (rkClientClass& theClass : theClasses) theClass.itsFailoverRole = failoverRole(theClass, theNames);
    return theClasses;
}

void rkKeaConfig::createClientClass(const rkClientClass& inClass) {
    edit([&] {
        json& theFamily = familyObject();
        if (member(theFamily, "client-classes")) {
            std::vector<rkClientClass> theRead;
            readClientClasses(theFamily, theRead);
            // The duplicate check runs before the new entry is appended, so a clash throws with
            // the list as it was.
            for (const rkClientClass& theClass : theRead)
                if (theClass.itsName == inClass.itsName) classExists(inClass.itsName);
        } else {
            // With no list yet there can be no duplicate, but the array must exist for the
            // push_back below.
            theFamily["client-classes"] = json::array();
        }
        json theEntry = json::object();
        writeClientClass(theEntry, inClass);
        theFamily["client-classes"].push_back(std::move(theEntry));
    });
}

void rkKeaConfig::updateClientClass(const rkClientClass& inClass, const std::string& inPreviousName) {
    edit([&] {
        // A reference into the "client-classes" array. The rename check compares addresses against
        // it so that the entry being changed is not taken for its own duplicate.
        json& theEntry = findClientClass(inPreviousName);
        const bool theRenamed = inClass.itsName != inPreviousName;
        if (theRenamed) {
            // Two entries of one name would make the service refuse the whole configuration.
            for (const json& theOther : familyObject()["client-classes"])
                if (&theOther != &theEntry && theOther.value("name", std::string()) == inClass.itsName)
                    classExists(inClass.itsName);
        }
        // Must follow the clash check, which would otherwise throw after the entry had been
        // rewritten.
        writeClientClass(theEntry, inClass);
        if (!theRenamed) return;
        // Disabled subnets are included, or they would keep the old name and refer to a class that
        // no longer exists. For a rename from "a" to "b", a subnet bound to "a" with two pools
        // bound to "a" gets three members rewritten.
        forEachSubnetList(true, std::function<void(json&)>([&](json& ioList) {
            for (json& theSubnet : ioList)
                forEachNaming(theSubnet, inPreviousName, [&](json& ioObject) { ioObject["client-class"] = inClass.itsName; });
        }));
        // The subnets inside the networks were handled above; this covers the member of the
        // network itself.
        if (json* theNetworks = sharedNetworks())
            for (json& theNetwork : *theNetworks)
                if (namesClass(theNetwork, inPreviousName)) theNetwork["client-class"] = inClass.itsName;
    });
}

void rkKeaConfig::removeClientClass(const std::string& inName) {
    edit([&] {
        json& theEntry = findClientClass(inName);
        json& theClasses = familyObject()["client-classes"];
        for (std::size_t theIndex = 0; theIndex < theClasses.size(); ++theIndex)
            if (&theClasses[theIndex] == &theEntry) {
                // theEntry must not be used after this. Erasing index 1 of 3 moves the former
                // index 2 into its place, so the reference would denote another class or none.
                theClasses.erase(theIndex);
                break;
            }
        // The member is erased, not blanked, so the subnet or pool goes back to having no class.
        forEachSubnetList(true, std::function<void(json&)>([&](json& ioList) {
            for (json& theSubnet : ioList)
                forEachNaming(theSubnet, inName, [](json& ioObject) { ioObject.erase("client-class"); });
        }));
        if (json* theNetworks = sharedNetworks())
            for (json& theNetwork : *theNetworks)
                if (namesClass(theNetwork, inName)) theNetwork.erase("client-class");
    });
}

std::vector<qvIPv6> rkKeaConfig::findClientClassAssignments(const std::string& inName) const {
    std::vector<qvIPv6> theAddresses;
    // Passing false leaves out disabled subnets, while subnets inside shared networks are still
    // searched. namesClientClassBeyondActiveSubnets answers for the disabled ones and for the
    // networks themselves.
    forEachSubnetList(false, std::function<void(const json&)>([&](const json& inList) {
        for (const json& theSubnet : inList) {
            bool theTaken = false;
            // The const_cast is needed because forEachNaming takes a mutable subnet; the visitor
            // just sets a flag. The flag also makes a subnet count once, however many of its pools
            // name the class.
            forEachNaming(const_cast<json&>(theSubnet), inName, [&theTaken](json&) { theTaken = true; });
            if (!theTaken) continue;
            rkScope theScope;
            readScope(theSubnet, theScope);
            theAddresses.push_back(theScope.itsAddress);
        }
    }));
    // std::unique drops neighbouring duplicates only, so the sort has to come first.
    std::sort(theAddresses.begin(), theAddresses.end());
    theAddresses.erase(std::unique(theAddresses.begin(), theAddresses.end()), theAddresses.end());
    return theAddresses;
}

bool rkKeaConfig::namesClientClassBeyondActiveSubnets(const std::string& inName) const {
    if (const json* theNetworks = sharedNetworks())
        for (const json& theNetwork : *theNetworks)
            if (namesClass(theNetwork, inName)) return true;
    const json* theDisabled = disabledSubnets();
    if (!theDisabled || !theDisabled->is_array()) return false;
    // Stops at the first disabled subnet that names the class, either itself or through a pool.
    return std::any_of(theDisabled->begin(), theDisabled->end(), [&inName](const json& inSubnet) {
        bool theTaken = false;
        forEachNaming(const_cast<json&>(inSubnet), inName, [&theTaken](json&) { theTaken = true; });
        return theTaken;
    });
}

void rkKeaConfig::assignClientClassToScope(const qvIPv6& inScopeAddress, const std::string& inName) {
    edit([&] {
        json& theSubnet = findSubnet(inScopeAddress).entry();
        // Erasing first makes an empty name mean "remove the binding"; a non-empty name is then
        // written anew.
        theSubnet.erase("client-class");
        if (!inName.empty()) theSubnet["client-class"] = inName;
    });
}

void rkKeaConfig::assignClientClassToPool(const rkPool& inPool, const std::string& inName,
                                          const qvIPv6& inScopeAddress) {
    edit([&] {
        json& theSubnet = findSubnet(inScopeAddress).entry();
        json* thePools = member(theSubnet, "pools");
        // findPool reports a missing pool by an index at or past the end. The 0 is a placeholder
        // that is never used as an index, because the check below tests thePools first.
        const std::size_t theIndex = thePools ? findPool(theSubnet, inPool) : 0;
        if (!thePools || theIndex >= thePools->size())
            throw qv::ex::Exception<261>(fmt::format(
                "Unexpected failure to add client class \"{}\" to address pool with start address {} and end address "
                "{}in the DHCP subnet \"{}\".",
                inName, inPool.itsFrom.toString(true), inPool.itsTo.toString(true), inScopeAddress.toString(true)));
        (*thePools)[theIndex]["client-class"] = inName;
    });
}

void rkKeaConfig::assignClientClassToSuperscope(const std::string& inSuperscopeName, const std::string& inName) {
    edit([&] {
        // The lookup yields null for an unknown name, which is reported before anything is
        // changed. As with scopes, an empty class name removes the binding.
        json* theNetwork = findSharedNetwork(inSuperscopeName);
        if (!theNetwork)
            throw qv::ex::Exception<261>(fmt::format(
                "Superscope \"{}\" doesn't exist, unable to assign the client class \"{}\" to it.", inSuperscopeName, inName));
        theNetwork->erase("client-class");
        if (!inName.empty()) (*theNetwork)["client-class"] = inName;
    });
}

// Returns the class of the subnet itself; classes bound to its pools are read with
// getClientClassByPool.
std::string rkKeaConfig::getClientClassByScope(const qvIPv6& inScopeAddress) const {
    return classOf(findSubnet(inScopeAddress));
}

std::string rkKeaConfig::getClientClassByPool(const rkPool& inPool, const qvIPv6& inScopeAddress) const {
    const json& theSubnet = findSubnet(inScopeAddress);
    const std::size_t theIndex = findPool(theSubnet, inPool);  // 261 without "pools"
    const json& thePools = theSubnet.at("pools");
    // An index equal to the size already means not found: with two pools, 0 and 1 are valid and 2
    // throws.
    if (theIndex >= thePools.size())
        throw qv::ex::Exception<261>(fmt::format(
            "Unexpected failure to get client class from address pool \"{}-{}\" in the DHCP subnet \"{}\".",
            inPool.itsFrom.toString(true), inPool.itsTo.toString(true), inScopeAddress.toString(true)));
    return classOf(thePools[theIndex]);
}

// An unknown superscope throws, whereas a known one without a class returns an empty string, so
// callers can tell the two apart.
std::string rkKeaConfig::getClientClassBySuperscope(const std::string& inSuperscopeName) const {
    const json* theNetwork = findSharedNetwork(inSuperscopeName);
    if (!theNetwork) throw qv::ex::Exception<261>(fmt::format("Superscope \"{}\" doesn't exist.", inSuperscopeName));
    return classOf(*theNetwork);
}
