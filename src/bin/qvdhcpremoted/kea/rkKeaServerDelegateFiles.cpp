// The Kea delegate's configuration documents as files: each family's cached configuration read
// as one text, and written back whole after the checks that keep a stale or broken text from
// reaching Kea.
#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "runtime/qvMemMutex.h"

#include <fmt/format.h>

#include <map>

namespace {

using json = nlohmann::json;

constexpr const char* kMask = "********";

bool isSecretKey(const std::string& inKey) { return inKey == "password" || inKey == "basic-auth-password"; }

// The element of the cached array standing for the edited one: HA peers and other named entries
// by "name", the rest by position.
const json* counterpart(const json& inCached, const json& inElement, std::size_t inIndex) {
    if (!inCached.is_array()) return nullptr;
    if (inElement.is_object() && inElement.contains("name") && inElement.at("name").is_string()) {
        for (const json& theCandidate : inCached)
            if (theCandidate.is_object() && theCandidate.value("name", json()) == inElement.at("name"))
                return &theCandidate;
        return nullptr;
    }
    return inIndex < inCached.size() ? &inCached[inIndex] : nullptr;
}

// The text went out with its secrets masked: a member still holding the mask takes the cached
// value of the same member back, and one without such a value cannot be written.
void restoreMaskedSecrets(json& ioEdited, const json* inCached, const std::string& inFileName) {
    if (ioEdited.is_object()) {
        for (auto& [theKey, theMember] : ioEdited.items()) {
            const json* theCached =
                inCached && inCached->is_object() && inCached->contains(theKey) ? &inCached->at(theKey) : nullptr;
            if (isSecretKey(theKey) && theMember.is_string() && theMember.get_ref<const std::string&>() == kMask) {
                if (!theCached || !theCached->is_string())
                    throw qvException(8193, "Error in file \"$f\": $e", 'f', inFileName, 'e',
                                      fmt::format("\"{}\" holds the mask but no stored value", theKey));
                theMember = *theCached;
                continue;
            }
            restoreMaskedSecrets(theMember, theCached, inFileName);
        }
    } else if (ioEdited.is_array()) {
        std::size_t theIndex = 0;
        for (json& theElement : ioEdited) {
            restoreMaskedSecrets(theElement, inCached ? counterpart(*inCached, theElement, theIndex) : nullptr,
                                 inFileName);
            ++theIndex;
        }
    }
}

}  // namespace

void rkKeaServerDelegate::getAdvancedServerOptions(std::vector<orvoFileRecord>& outFiles) {
    qvStMutex theLock(&itsDelegateMutex);
    for (const int theFamily : {4, 6}) {
        if (theFamily == 6 && !managesIPv6()) break;
        refreshConfig(theFamily);
        outFiles.push_back(getConfig(theFamily).getAdvancedServerOptions());
    }
}

void rkKeaServerDelegate::setAdvancedServerOptions(const std::vector<orvoFileRecord>& inFiles) {
    qvStMutex theLock(&itsDelegateMutex);
    const std::string theName4 = getConfig(4).serviceTag();
    const std::string theName6 = getConfig(6).serviceTag();
    // By name, so that the DHCPv4 document goes first; the first record of a name wins. Each
    // document goes with the hash of the configuration its record was checked against.
    std::map<std::string, std::pair<json, std::string>> theDocuments;
    for (const orvoFileRecord& theFile : inFiles) {
        if (theFile.itsName != theName4 && !(managesIPv6() && theFile.itsName == theName6))
            throw qvException(1538, "Error opening file \"$f\" error: $e.", 'f', theFile.itsName, 'e',
                              std::string("This file is not a Kea configuration file"));
        if (!theFile.itsFlag) continue;
        const int theFamily = theFile.itsName == theName4 ? 4 : 6;
        checkNotSecondary(theFamily);
        // The stamp is compared with what Kea holds now, not with a cache a minute old.
        refreshConfig(theFamily, kForChange);
        const rkKeaConfig& theCache = getConfig(theFamily);
        if (!theCache.isChangeStamp(theFile.itsModDate, theFile.itsModTime))
            throw qvException(5393, "The server contains a newer version of server options.");
        json theDocument;
        try {
            theDocument = json::parse(theFile.value);
        } catch (const json::parse_error& theError) {
            throw qvException(8193, "Error in file \"$f\": $e", 'f', theFile.itsName, 'e',
                              std::string(theError.what()));
        }
        const int theRootFamily = rkKeaConfig::detectFamily(theDocument).value_or(theFamily);
        const json theCached = getConfig(theRootFamily).toJson();
        restoreMaskedSecrets(theDocument, &theCached, theFile.itsName);
        std::string theBase = theRootFamily == theFamily ? theCache.itsConfigHash : std::string();
        theDocuments.emplace(theFile.itsName, std::pair{std::move(theDocument), std::move(theBase)});
    }
    for (const auto& [theName, theEntry] : theDocuments) {
        const auto& [theDocument, theBase] = theEntry;
        logPrintf(5, "Updating configuration file %s", theName.c_str());
        const int theFamily = theName == theName4 ? 4 : 6;
        writeConfig(theDocument, theBase);
        // A document under the other family's name changed that family too.
        const int theRootFamily = rkKeaConfig::detectFamily(theDocument).value_or(theFamily);
        if (theRootFamily != theFamily) invalidateConfigCache(theRootFamily);
        invalidateConfigCache(theFamily);
        refreshConfig(theFamily);
    }
    if (!theDocuments.empty()) detectHooks();
}
