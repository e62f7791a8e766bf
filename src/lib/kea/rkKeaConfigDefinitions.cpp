// User-defined options: the entries of "option-def" and the walk that carries a change of one
// into the option data of every level.
#include "kea/rkKeaConfig.h"

#include "dhcp/qvDHCPOption.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <algorithm>

namespace {

using json = nlohmann::json;

// Manages user-defined option definitions and keeps the option data that uses them consistent. A
// definition is found by its space and name, and its position in "option-def" is then used to
// replace or erase it. Updates and deletions build a DataMatch from the old definition and walk
// every place that can hold "option-data" through forEachOptionLocation, changing the matching
// entries before the definition itself. The constant is the name length above which a shared
// network is reported in the log.
constexpr std::size_t kLongestSuperscopeName = 256;

// The space of an option-data entry as the system names it: empty for the standard spaces.
std::string dataSpace(const json& inEntry) {
    // A missing space and the two standard names all come out as the empty string, so they compare
    // equal in DataMatch.
    const auto theSpace = inEntry.find("space");
    if (theSpace == inEntry.end()) return std::string();
    const std::string& theText = theSpace->get_ref<const std::string&>();
    if (qvStringUtils::equalString(theText, "dhcp4", false) || qvStringUtils::equalString(theText, "dhcp6", false))
        return std::string();
    return theText;
}

// An option-data entry of the option: its space, and its name or (without a name) its code.
// Entries of the same name in another space belong to another option.
struct DataMatch {
    std::string itsSpace;
    std::string itsName;
    // The code from the definition as stored, consulted only for entries that carry no name.
    std::uint64_t itsCode = 0;

    // A name, when present, decides alone. An entry named "foo" with code 200 does not match
    // option "bar" with code 200, while an unnamed entry with code 200 in the same space does.
    bool matches(const json& inEntry) const {
        if (!inEntry.is_object() || dataSpace(inEntry) != itsSpace) return false;
        if (const auto theName = inEntry.find("name"); theName != inEntry.end())
            return theName->get_ref<const std::string&>() == itsName;
        const auto theCode = inEntry.find("code");
        // A missing code, or one that is not an unsigned number, is no match and raises no error.
        return theCode != inEntry.end() && theCode->is_number_unsigned() && theCode->get<std::uint64_t>() == itsCode;
    }
};

}  // namespace

rkKeaOptionDefinitions rkKeaConfig::getOptionDefinitions() const {
    rkKeaOptionDefinitions theResult;
    const json& theFamily = familyObject();
    const json* theEntries = member(theFamily, "option-def");
    if (!theEntries) return theResult;
    auto [theDefinitions, theSpaces] = rkKeaUtils::readOptionDefinitions(*theEntries);
    theResult.itsDefinitions = std::move(theDefinitions);
    theResult.itsVendorClasses = std::move(theSpaces);
    constexpr const char* kVendorSpace = "vendor-encapsulated-options-space";
    // For family 4 the vendor space is added if no definition brought it in, so it is listed
    // exactly when callers expect it and not a second time.
    if (itsFamily == 4 && std::none_of(theResult.itsVendorClasses.begin(), theResult.itsVendorClasses.end(),
                                       [](const rkKeaOptionSpace& inSpace) { return inSpace.itsName == kVendorSpace; }))
        theResult.itsVendorClasses.push_back({kVendorSpace, std::string(), kVendorSpace});
    return theResult;
}

// The code is not part of the identity, which is what lets updateOptionDefinition find an entry
// whose code is about to change. The result is a position in "option-def", valid until that array
// is changed.
std::optional<std::size_t> rkKeaConfig::findOptionDefinition(const qvFieldDef& inDefinition) const {
    const rkOptionKey theKey = rkOptionKey::fromOptionInfo(inDefinition);
    // The key's space is translated to the form used in the configuration before the comparison.
    const std::string theSpace = rkKeaUtils::keaOptionSpace(theKey.space, itsFamily);
    const json* theEntries = member(familyObject(), "option-def");
    if (!theEntries) return std::nullopt;
    for (std::size_t theIndex = 0; theIndex < theEntries->size(); ++theIndex) {
        const json& theEntry = (*theEntries)[theIndex];
        const json* theEntrySpace = member(theEntry, "space");
        const json* theName = member(theEntry, "name");
        // An entry lacking its space or name cannot be identified and is passed over.
        if (!theEntrySpace || !theName) continue;
        if (theEntrySpace->get_ref<const std::string&>() == theSpace &&
            theName->get_ref<const std::string&>() == inDefinition.itsName)
            return theIndex;
    }
    return std::nullopt;
}

void rkKeaConfig::createOptionDefinition(const qvFieldDef& inDefinition) {
    edit([&] {
        // Only space and name are compared, so an equal code under another name is not rejected
        // here.
        if (findOptionDefinition(inDefinition))
            throw qv::ex::Exception<289>(fmt::format("Option definition \"{}\" already exists.", inDefinition.itsName));
        json theEntry = rkKeaUtils::optionInfoToJson(inDefinition, itsFamily);
        json& theFamily = familyObject();
        if (!theFamily.contains("option-def")) theFamily["option-def"] = json::array();
        theFamily["option-def"].push_back(std::move(theEntry));
    });
}

void rkKeaConfig::updateOptionDefinition(const qvFieldDef& inDefinition) {
    edit([&] {
        const auto theIndex = findOptionDefinition(inDefinition);
        if (!theIndex) throw qv::ex::Exception<288>(fmt::format("Option definition \"{}\" not found.", inDefinition.itsName));
        // Converted before anything is modified, so a failing conversion leaves the option data
        // untouched.
        json theEntry = rkKeaUtils::optionInfoToJson(inDefinition, itsFamily);
        json& theDefinitions = familyObject()["option-def"];
        const json& theOld = theDefinitions[*theIndex];
        // Takes the old code, so it must be built before the definition is replaced. If the code
        // goes from 200 to 210, unnamed entries still carry 200 and would not be found by the new
        // value.
        const DataMatch theMatch{rkOptionKey::fromOptionInfo(inDefinition).space, inDefinition.itsName,
                                 theOld.value("code", std::uint64_t(0))};
        // Read now because theEntry is moved from at the end.
        const std::uint32_t theCode = theEntry.at("code").get<std::uint32_t>();
        forEachOptionLocation([&](json& ioLocation) {
            json* theData = member(ioLocation, "option-data");
            if (!theData || !theData->is_array()) return;
            // Entries matched by name are given the code too, even if they had none before.
            for (json& theOption : *theData)
                if (theMatch.matches(theOption)) theOption["code"] = theCode;
        });
        theDefinitions[*theIndex] = std::move(theEntry);
    });
}

void rkKeaConfig::deleteOptionDefinition(const qvFieldDef& inDefinition) {
    edit([&] {
        const auto theIndex = findOptionDefinition(inDefinition);
        if (!theIndex) throw qv::ex::Exception<288>(fmt::format("Option definition \"{}\" not found.", inDefinition.itsName));
        json& theDefinitions = familyObject()["option-def"];
        // Copies what it needs out of the definition, so it does not depend on the entry that is
        // erased below.
        const DataMatch theMatch{rkOptionKey::fromOptionInfo(inDefinition).space, inDefinition.itsName,
                                 theDefinitions[*theIndex].value("code", std::uint64_t(0))};
        forEachOptionLocation([&](json& ioLocation) {
            json* theData = member(ioLocation, "option-data");
            if (!theData || !theData->is_array()) return;
            for (std::size_t thePosition = 0; thePosition < theData->size();) {
                // The position advances only when nothing was erased. With matches at 1 and 2,
                // erasing 1 moves the second match to 1, where the next round finds it; stepping
                // on would skip it.
                if (theMatch.matches((*theData)[thePosition])) theData->erase(thePosition);
                else ++thePosition;
            }
        });
        // The index is still right because the walk changes "option-data" arrays and not
        // "option-def".
        theDefinitions.erase(*theIndex);
    });
}

// Visits the family object, then subnets with their reservations and pools, then client classes,
// then shared networks. The operation may edit the object it is given but must not resize the
// lists being walked. Locations without option data are visited too, so callers check for it
// themselves.
void rkKeaConfig::forEachOptionLocation(const std::function<void(json&)>& inOperation) {
    json& theFamily = familyObject();
    inOperation(theFamily);
    // Disabled subnets are included so that their option data does not keep an outdated code or a
    // deleted option.
    forEachSubnetList(true, std::function<void(json&)>([&](json& ioList) {
        for (json& theSubnet : ioList) {
            inOperation(theSubnet);
            for (const char* theKey : {"reservations", "pools"})
                if (json* theList = member(theSubnet, theKey); theList && theList->is_array())
                    for (json& theEntry : *theList) inOperation(theEntry);
        }
    }));
    if (json* theClasses = member(theFamily, "client-classes"); theClasses && theClasses->is_array())
        for (json& theClass : *theClasses) inOperation(theClass);
    // The subnets of these networks were already visited above, so here the operation gets just
    // the network object.
    if (json* theNetworks = sharedNetworks())
        for (json& theNetwork : *theNetworks) {
            // A network without a name is treated as having an empty one and is still visited. A
            // name of exactly 256 bytes is not reported; 257 is.
            const std::string theName = theNetwork.value("name", std::string());
            // Visited where it lies: a long name is only reported, never looked up by a cut form.
            if (theName.size() > kLongestSuperscopeName)
                logPrintf(0, "Superscope \"%s\" is longer than 256 characters, which is unsupported!", theName);
            inOperation(theNetwork);
        }
}
