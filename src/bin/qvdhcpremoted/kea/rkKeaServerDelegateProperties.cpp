// Kea server properties (the global parameters of each family) and scope properties (a
// subnet's parameters): their definitions, and their values read from and written through the
// cached configuration.
#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvException.h"
#include "foundation/qvStringCompare.h"
#include "kea/rkKeaControl.h"
#include "runtime/qvMemMutex.h"

namespace {

constexpr std::int64_t kMaximum = 4294967295LL;

bool isV6Name(const std::string& inName) { return qvStringUtils::endsWithNoCase(inName, "(v6)"); }

}  // namespace

void rkKeaServerDelegate::buildServerPropertiesInfo() {
    struct Row {
        const char* id;
        const char* label;
        std::uint32_t type;
        bool readOnly;
        bool mandatory;
    };
    static const Row kRows[] = {
        {"server-tag", "Server tag", 1, true, false},
        {"server-tag (v6)", "Server tag", 1, true, false},
        {"valid-lifetime", "Default valid lifetime", 16, false, true},
        {"valid-lifetime (v6)", "Default valid lifetime", 16, false, true},
        {"max-valid-lifetime", "Maximum valid lifetime", 16, false, false},
        {"max-valid-lifetime (v6)", "Maximum valid lifetime", 16, false, false},
        {"min-valid-lifetime", "Mininum valid lifetime", 16, false, false},
        {"min-valid-lifetime (v6)", "Mininum valid lifetime", 16, false, false},
        {"preferred-lifetime (v6)", "Default preferred lifetime", 16, false, true},
        {"max-preferred-lifetime (v6)", "Maximum preferred lifetime", 16, false, false},
        {"min-preferred-lifetime (v6)", "Mininum preferred lifetime ", 16, false, false},
        {"renew-timer", "Renew timer", 16, false, false},
        {"renew-timer (v6)", "Renew timer", 16, false, false},
        {"rebind-timer", "Rebind timer", 16, false, false},
        {"rebind-timer (v6)", "Rebind timer", 16, false, false},
        {"next-server", "Next server", 8, false, false},
        {"echo-client-id", "Echo client ID", 32, false, false},
        {"match-client-id", "Match client ID", 32, false, false},
        {"decline-probation-period", "Decline probation period", 16, false, false},
        {"decline-probation-period (v6)", "Decline probation period", 16, false, false},
    };
    qvFieldDefList theList;
    for (const Row& theRow : kRows) {
        qvFieldDef theDefinition;
        switch (theRow.type) {
            case 1: theDefinition.setStringDefinition(theRow.id, theRow.label, "", "", theRow.readOnly, theRow.mandatory, false, false); break;
            case 8: theDefinition.setIPDefinition(theRow.id, theRow.label, "", "", theRow.readOnly, theRow.mandatory); break;
            case 16:
                theDefinition.setIntegerDefinition(theRow.id, theRow.label, "", "", theRow.readOnly, theRow.mandatory, 0,
                                                   kMaximum);
                break;
            default: theDefinition.setBooleanDefinition(theRow.id, theRow.label, "", "", theRow.readOnly, theRow.mandatory);
        }
        theList.push_back(std::move(theDefinition));
    }
    itsServerPropertiesInfo = std::move(theList);
}

void rkKeaServerDelegate::buildScopePropertiesInfo() {
    itsScopePropertiesInfo.clear();
    const auto add = [&](const char* inID, const char* inLabel, std::uint32_t inType, const char* inDefault) {
        qvFieldDef theDefinition;
        switch (inType) {
            case 1: theDefinition.setStringDefinition(inID, inLabel, "", inDefault, false, false, false, false); break;
            case 8: theDefinition.setIPDefinition(inID, inLabel, "", inDefault, false, false); break;
            case 16: theDefinition.setIntegerDefinition(inID, inLabel, "", inDefault, false, false, 0, kMaximum); break;
            default: theDefinition.setBooleanDefinition(inID, inLabel, "", inDefault, false, false);
        }
        itsScopePropertiesInfo.push_back(std::move(theDefinition));
    };
    add("interface", "Interface", 1, "");
    add("next-server", "Next Server", 1, "");
    add("match-client-id", "Match Client ID", 32, "1");
    add("reservations-global", "Fetch global reservations", 32, "0");
    add("reservations-in-subnet", "Fetch subnet reservations", 32, "1");
    add("reservations-out-of-pool", "Fetch reservations outside of pools", 32, "0");
    if (itsVersion.itsMajor < 2 || (itsVersion.itsMajor == 2 && itsVersion.itsMinor <= 5)) {
        const std::vector<std::string> theModes = {"all", "out-of-pool", "disabled"};
        qvFieldDef theDefinition;
        theDefinition.setStringDefinition("reservation-mode", "Reservation Mode (deprecated)", "", "all", false, false,
                                          false, false, &theModes);
        itsScopePropertiesInfo.push_back(std::move(theDefinition));
    }
    add("relay-ip-address", "Relay IP Addresses", 8, "");
    add("valid-lifetime", "Valid Lifetime", 16, "");
    add("min-valid-lifetime", "Minimum Valid Lifetime", 16, "");
    add("max-valid-lifetime", "Maximum Valid Lifetime", 16, "");
}

void rkKeaServerDelegate::getServerPropertiesInfo(qvFieldDefList& outDefinitions) {
    qvStMutex theLock(&itsDelegateMutex);
    if (itsServerPropertiesInfo.empty()) buildServerPropertiesInfo();
    outDefinitions = itsServerPropertiesInfo;
}

void rkKeaServerDelegate::getScopePropertiesInfo(qvFieldDefList& outDefinitions) {
    qvStMutex theLock(&itsDelegateMutex);
    if (itsScopePropertiesInfo.empty()) buildScopePropertiesInfo();
    outDefinitions = itsScopePropertiesInfo;
}

void rkKeaServerDelegate::getServerProperties(qvDHCPOptionValueList& outValues) {
    qvStMutex theLock(&itsDelegateMutex);
    for (const int theFamily : {4, 6}) {
        if (theFamily == 6 && !managesIPv6()) break;
        refreshConfig(theFamily);
        for (qvDHCPOptionValue& theValue : getConfig(theFamily).getServerProperties())
            outValues.push_back(std::move(theValue));
    }
}

void rkKeaServerDelegate::getServerPropertiesAsJson(nlohmann::json& outDocument) {
    qvStMutex theLock(&itsDelegateMutex);
    outDocument = json::object();
    for (const int theFamily : {4, 6}) {
        if (theFamily == 6 && !managesIPv6()) break;
        refreshConfig(theFamily);
        outDocument.update(getConfig(theFamily).getServerPropertiesAsJson());
    }
}

void rkKeaServerDelegate::setServerProperties(const qvDHCPOptionValueList& inValues, bool& outFlag) {
    qvStMutex theLock(&itsDelegateMutex);
    qvDHCPOptionValueList theFour, theSix;
    for (const qvDHCPOptionValue& theValue : inValues) {
        if (!theValue.itsFlag) continue;
        kea::control::checkKeaEncoding(theValue.itsValue, "update the configuration");
    }
    for (const qvDHCPOptionValue& theValue : inValues) {
        if (!theValue.itsFlag) continue;
        (managesIPv6() && isV6Name(theValue.itsID) ? theSix : theFour).push_back(theValue);
    }
    for (const int theFamily : {4, 6}) {
        const qvDHCPOptionValueList& theList = theFamily == 6 ? theSix : theFour;
        if (theList.empty()) continue;
        refreshConfig(theFamily, kForChange);
        // A value refused after earlier ones were written must not leave those in the cache
        // for the next commit to push.
        dropCacheOnFailure(theFamily, [&] {
            getConfig(theFamily).setServerProperties(theList);
            commitConfig(theFamily);
        });
        outFlag = true;
    }
}

void rkKeaServerDelegate::setServerPropertiesFromJson(const nlohmann::json& inDocument, bool& outRequiresSync) {
    qvStMutex theLock(&itsDelegateMutex);
    json theFour = json::object(), theSix = json::object();
    for (const auto& [theName, theValue] : inDocument.items()) {
        if (managesIPv6() && qvStringUtils::endsWithNoCase(theName, " (v6)"))
            theSix[theName.substr(0, theName.find(' '))] = theValue;
        else
            theFour[theName] = theValue;
    }
    for (const int theFamily : {4, 6}) {
        const json& theObject = theFamily == 6 ? theSix : theFour;
        if (theObject.empty()) continue;
        refreshConfig(theFamily, kForChange);
        dropCacheOnFailure(theFamily, [&] {
            getConfig(theFamily).setGlobalParameters(theObject);
            commitConfig(theFamily);
        });
        outRequiresSync = true;
    }
}

void rkKeaServerDelegate::getScopeProperties(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues) {
    const int theFamily = familyOf(inScopeAddress);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily);
    getConfig(theFamily).getScopeProperties(inScopeAddress, outValues);
}

void rkKeaServerDelegate::setScopeProperties(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues) {
    const int theFamily = familyOf(inScopeAddress);
    checkNotSecondary(theFamily);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    rkKeaConfig& theConfig = getConfig(theFamily);
    const bool theEnabled = theConfig.getScope(inScopeAddress).itsEnabled != 0;
    dropCacheOnFailure(theFamily, [&] {
        theConfig.setScopeProperties(inValues, inScopeAddress);
        applySubnetChange(inScopeAddress, theEnabled, true, false);
    });
}
