// Zone statements: the zone index every parse rebuilds (with the response-policy entries, keys
// and update keys found on the same walk), the zone JSON through which a statement is read and
// written, zone descriptors, and new or changed zone statements.

#include "bind/qvBIND9Config.h"
#include "bind/qvBIND9NameTables.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvNamedConfKeywords.h"
#include "settings/tyZone.h"

using json = nlohmann::json;

using namespace namedconf;

namespace {

constexpr std::uint8_t kTypeMaster = 0;
constexpr std::uint8_t kTypeSlave = 1;
constexpr std::uint8_t kTypeHint = 2;
constexpr std::uint8_t kTypeForward = 4;
constexpr std::uint8_t kTypeUnknown = 255;

std::string qualified(const std::string& inName) {
    if (!inName.empty() && inName.back() == '.') return inName;
    return inName + '.';
}

std::uint8_t zoneTypeOfWord(const std::string& inWord) {
    const std::int32_t theType = zoneTypeFromKeyword(namedConfKeywordCode(inWord.c_str()));
    return theType < 0 ? kTypeUnknown : static_cast<std::uint8_t>(theType);
}

ResponsePolicySettings settingsFromJson(const json& inJson) {
    ResponsePolicySettings theSettings;
    const auto theAction = inJson.find("rpzActionOverride");
    if (theAction != inJson.end() && theAction->is_string()) theSettings = parseResponsePolicyAction(theAction->get<std::string>());
    const auto theDomain = inJson.find("rpzCNAMEDomain");
    if (theSettings.action == kResponsePolicyCNAME && theDomain != inJson.end() && theDomain->is_string())
        theSettings.cnameDomain = theDomain->get<std::string>();
    return theSettings;
}

}  // namespace

json keepZoneKeys(const json& inJson) {
    if (!inJson.is_object()) return inJson;
    json theCopy = json::object();
    for (const auto& [theKey, theValue] : inJson.items())
        if (kZoneJsonKeys.count(theKey)) theCopy[theKey] = theValue;
    return theCopy;
}

std::vector<qvIPv6> addressesFromJson(const json& inJson) {
    std::vector<qvIPv6> theAddresses;
    if (!inJson.is_array()) return theAddresses;
    for (const json& theElement : inJson) theAddresses.emplace_back(theElement.get<std::string>());
    return theAddresses;
}

json addressesToJson(const std::vector<qvIPv6>& inAddresses) {
    json theArray = json::array();
    for (const qvIPv6& theAddress : inAddresses) theArray.push_back(theAddress.toString(true));
    return theArray;
}

// ---- Index ------------------------------------------------------------------------------------

void qvBIND9Config::indexViewContent(const std::string& inView, const iterator& inNode, bool inInView) {
    const std::int32_t theType = inNode->type;
    if (theType == kCodeZone) {
        zones.try_emplace(qvZoneID(inView, qvStringUtils::unquoteString(inNode->name)), inNode);
        if (!inInView) zonesInSharedInclude = true;
    } else if (theType == kCodeResponsePolicy) {
        readResponsePolicy(inView, inNode);
    } else if (theType == kCodeAllowUpdate) {
        recordUpdateKey(inView, inNode);
    } else if (theType == kCodeKey && inInView) {
        addKey(inView, inNode);
    }
}

void qvBIND9Config::indexZones() {
    viewIncludes.clear();
    sharedIncludes.clear();
    zones.clear();
    responsePolicyEntries.clear();
    keys.clear();
    updateKeys.clear();
    sessionKeyFile.clear();
    sessionKeyName = "local-ddns";
    if (files.empty()) return;

    const iterator theOptions = getStatement(kCodeOptions);
    if (theOptions.valid())
        for (ChildIterator theChild(*this, theOptions); theChild.valid(); theChild.next()) {
            if (theChild->type == kCodeAllowUpdate)
                recordUpdateKey(std::string(), theChild.current());
            else if (theChild->type == kCodeResponsePolicy)
                readResponsePolicy(std::string(), theChild.current());
            else if (theChild->type == kCodeSessionKeyFile)
                sessionKeyFile = qvStringUtils::unquoteString(theChild->value);
            else if (theChild->type == kCodeSessionKeyName)
                sessionKeyName = qvStringUtils::unquoteString(theChild->value);
        }

    for (ChildIterator theStatement(*this, 0); theStatement.valid(); theStatement.next())
        if (theStatement->type == kCodeKey) addKey(std::string(), theStatement.current());

    if (views.empty()) {
        for (ChildIterator theStatement(*this, 0); theStatement.valid(); theStatement.next())
            if (theStatement->type == kCodeZone)
                zones.try_emplace(qvZoneID(std::string(), qvStringUtils::unquoteString(theStatement->name)),
                                  theStatement.current());
        return;
    }

    for (const auto& [theName, theView] : views)
        for (iterator theChild = theView.tree().firstChild(theView); theChild.valid();
             theChild = theChild.tree().nextSibling(theChild))
            if (theChild->type == BINDNode::tokenInclude && theChild->fileRef >= 0)
                viewIncludes[theChild->fileRef].insert(theName);
    if (views.size() >= 2)
        for (const auto& [theFile, theViews] : viewIncludes)
            if (theViews.size() == views.size()) sharedIncludes.insert(theFile);

    for (const std::int32_t theFile : sharedIncludes)
        for (ChildIterator theStatement(*this, theFile); theStatement.valid(); theStatement.next())
            indexViewContent(std::string(), theStatement.current(), false);

    for (const auto& [theName, theView] : views)
        for (iterator theChild = theView.tree().firstChild(theView); theChild.valid();
             theChild = theChild.tree().nextSibling(theChild)) {
            if (theChild->type != BINDNode::tokenInclude) {
                indexViewContent(theName, theChild, true);
                continue;
            }
            if (theChild->fileRef < 0 || sharedIncludes.count(theChild->fileRef)) continue;
            for (ChildIterator theStatement(*this, theChild->fileRef); theStatement.valid(); theStatement.next())
                indexViewContent(theName, theStatement.current(), true);
        }
}

// ---- Reading ----------------------------------------------------------------------------------

json qvBIND9Config::zoneStatementToJson(const qvZoneID& inZone, const iterator& inStatement) const {
    if (!inStatement.valid()) return json();
    json theJson = statementToJson(inStatement, kZoneJsonKeys, 2);
    if (!theJson.is_object()) return theJson;
    const auto theTypeWord = theJson.find("type");
    if (theTypeWord == theJson.end() || !theTypeWord->is_string()) return theJson;
    const std::uint8_t theType = zoneTypeOfWord(theTypeWord->get<std::string>());
    if ((theType == kTypeMaster || theType == kTypeSlave) && isResponsePolicyZone(inZone)) {
        theJson["rpz"] = true;
        const ResponsePolicySettings theSettings = getResponsePolicySettings(inZone);
        if (theSettings.action != kResponsePolicyGiven) theJson["rpzActionOverride"] = responsePolicyActionName(theSettings.action);
        if (theSettings.action == kResponsePolicyCNAME) theJson["rpzCNAMEDomain"] = theSettings.cnameDomain;
    }
    std::string theKey;
    if (theType == kTypeMaster && getUpdateKeyName(inZone, theKey)) {
        theJson["dynamic"] = true;
        if (!theKey.empty()) theJson["update-key"] = theKey;
    }
    return theJson;
}

tyZone qvBIND9Config::readZone(const qvZoneID& inZone, const iterator& inStatement) const {
    tyZone theZone(inZone.view(), qualified(inZone.name()), std::string(), kTypeUnknown, 1, std::string(), 0,
                   std::string(), std::string(), std::string(), 0, 0, 0, 1, 0);
    const json theJson = zoneStatementToJson(inZone, inStatement);
    // Reads every member through value(), which refuses anything but an object in its own words.
    if (!theJson.is_object()) (void)theJson.value("type", json());

    const auto theType = theJson.find("type");
    theZone.setZoneType(theType != theJson.end() && theType->is_string() ? zoneTypeOfWord(theType->get<std::string>())
                                                                          : kTypeUnknown);
    const auto theFile = theJson.find("file");
    if (theFile != theJson.end() && theFile->is_string()) theZone.setZoneFile(fullPath(theFile->get<std::string>()));
    if (theJson.value("dynamic", false)) {
        theZone.setUpdateMode(3);
        if (theJson.contains("update-key")) theZone.setAuxText1(theJson["update-key"].get<std::string>());
    }
    if (theJson.contains("also-notify")) theZone.setAlsoNotify(addressesFromJson(theJson["also-notify"]));
    if (theJson.contains("masters"))
        theZone.setMasters(addressesFromJson(theJson["masters"]));
    else if (theJson.contains("primaries"))
        theZone.setMasters(addressesFromJson(theJson["primaries"]));
    if (theJson.contains("forwarders")) theZone.setMasters(addressesFromJson(theJson["forwarders"]));
    if (theJson.value("rpz", false)) {
        theZone.setIsRPZ(1);
        const auto theAction = theJson.find("rpzActionOverride");
        if (theAction != theJson.end() && theAction->is_string()) {
            theZone.setRPZActionOverride(parseResponsePolicyAction(theAction->get<std::string>()).action);
            const auto theDomain = theJson.find("rpzCNAMEDomain");
            if (theZone.getRPZActionOverride() == kResponsePolicyCNAME && theDomain != theJson.end() && theDomain->is_string())
                theZone.setRPZCNAMEDomain(theDomain->get<std::string>());
        }
    }

    const std::string theName = theZone.getZoneID().displayName();
    if (theZone.getZoneType() == kTypeUnknown) throw qvException(1793, "Unknown type for zone \"$z\".", 'z', theName);
    if ((theZone.getZoneType() == kTypeMaster || theZone.getZoneType() == kTypeHint) && theZone.getZoneFile().empty())
        throw qvException(1793, "No filename for zone \"$z\".", 'z', theName);
    if (theZone.getZoneType() == kTypeHint && theZone.getZoneID().name() == ".") theZone.setIsRootHints(1);
    return theZone;
}

std::list<tyZone> qvBIND9Config::getZones() const {
    std::list<tyZone> theZones;
    for (const auto& [theZone, theStatement] : zones) theZones.push_back(readZone(theZone, theStatement));
    return theZones;
}

json qvBIND9Config::zoneToJson(const tyZone& inZone) const {
    json theJson = json::object();
    theJson["type"] = namedconf::zoneTypeName(inZone.getZoneType());
    const std::string theFile = toConfigPath(inZone.getZoneFile());
    if (!theFile.empty()) theJson["file"] = theFile;
    theJson["dynamic"] = inZone.getIsDynamic();
    if (!inZone.getAlsoNotify().empty()) theJson["also-notify"] = addressesToJson(inZone.getAlsoNotify());
    if (!inZone.getMasters().empty())
        theJson[inZone.getZoneType() == kTypeForward ? "forwarders" : "masters"] = addressesToJson(inZone.getMasters());
    if (inZone.getIsRPZ() && (inZone.getZoneType() == kTypeMaster || inZone.getZoneType() == kTypeSlave)) {
        theJson["rpz"] = true;
        theJson["rpzActionOverride"] = responsePolicyActionName(inZone.getRPZActionOverride());
        if (inZone.getRPZActionOverride() == kResponsePolicyCNAME) theJson["rpzCNAMEDomain"] = inZone.getRPZCNAMEDomain();
    }
    return theJson;
}

// ---- Writing ----------------------------------------------------------------------------------

void qvBIND9Config::applyResponsePolicyJson(const qvZoneID& inZone, const json& inJson) {
    const auto theRPZ = inJson.find("rpz");
    if (theRPZ == inJson.end() || !theRPZ->is_boolean() || !theRPZ->get<bool>()) return;
    setResponsePolicyEntry(inZone, settingsFromJson(inJson));
}

void qvBIND9Config::addZoneStatement(const qvZoneID& inZone, const json& inJson) {
    if (zones.count(inZone))
        throw qvException(4610, "The zone \"$z\" already exists on server \"$s\".", 'z', inZone.displayName(), 's',
                          serverName);
    if (files.empty()) throw qvException(4611, "Unable to write zone \"$z\".", 'z', inZone.displayName());
    iterator theParent;
    if (!inZone.view().empty()) {
        const auto theView = views.find(inZone.view());
        if (theView == views.end())
            throw qvException(4704, "Unable to find view file for view \"$v\".", 'v', inZone.view());
        theParent = theView->second;
    } else if (!views.empty()) {
        if (sharedIncludes.empty())
            throw qvException(4612, "Unable to create zone \"$z\": Every view statement must specify a common include file",
                              'z', inZone.displayName());
        theParent = getFileRoot(*sharedIncludes.begin());
    } else {
        theParent = getFileRoot(generatedFileIndex != -1 ? generatedFileIndex : 0);
    }
    const iterator theNew = appendChild(theParent, "zone", qualified(inZone.name()), keepZoneKeys(inJson));
    if (!theNew.valid())
        throw qvException(4612, "Unable to create zone \"$z\" on server \"$s\". $e", 'z', inZone.displayName(), 's',
                          serverName, 'e', std::string());
    zones[inZone] = theNew;
    applyResponsePolicyJson(inZone, inJson);
}

void qvBIND9Config::rewriteZoneStatement(const tyZone& inZone) { addZoneStatement(inZone.getZoneID(), zoneToJson(inZone)); }

void qvBIND9Config::addZoneToViews(const tyZone& inZone, const std::set<std::string>& inViews) {
    const json theJson = zoneToJson(inZone);
    std::set<std::string> theSet;
    for (const std::string& theView : inViews)
        if (!theView.empty()) theSet.insert(theView);
    if (!inZone.getZoneID().view().empty()) theSet.insert(inZone.getZoneID().view());
    if (theSet.empty()) return;
    const std::string theName = qualified(inZone.getZoneID().name());

    std::int32_t theFile = -1;
    for (const auto& [theRef, theViews] : viewIncludes)
        if (std::set<std::string>(theViews.begin(), theViews.end()) == theSet) {
            theFile = theRef;
            break;
        }
    if (theFile >= 0 && theSet.size() >= 2 && views.size() >= theSet.size()) {
        for (const std::string& theView : theSet) {
            const qvZoneID theZone(theView, theName);
            if (zones.count(theZone))
                throw qvException(4610, "The zone \"$z\" already exists on server \"$s\".", 'z', theZone.displayName(),
                                  's', serverName);
        }
        const iterator theNew = appendChild(getFileRoot(theFile), "zone", theName, keepZoneKeys(theJson));
        if (!theNew.valid())
            throw qvException(4612, "Unable to create zone \"$z\" on server \"$s\". $e", 'z', theName, 's', serverName,
                              'e', std::string());
        for (const std::string& theView : theSet) zones[qvZoneID(theView, theName)] = theNew;
        applyResponsePolicyJson(inZone.getZoneID(), theJson);
        return;
    }
    for (const std::string& theView : theSet) addZoneStatement(qvZoneID(theView, theName), theJson);
}

void qvBIND9Config::setZoneStatement(const qvZoneID& inZone, const json& inJson) {
    const auto theZone = zones.find(inZone);
    if (theZone == zones.end()) return;
    const iterator theStatement = theZone->second;
    const json theCurrent = zoneStatementToJson(inZone, theStatement);
    const auto theDynamic = inJson.find("dynamic");
    if (theDynamic != inJson.end() && theDynamic->is_boolean()) {
        const auto theCurrentDynamic = theCurrent.find("dynamic");
        if (theCurrentDynamic == theCurrent.end() || *theCurrentDynamic != *theDynamic)
            throw qv::ex::Exception<517>(
                "Property dynamic is read-only. Change the allow-update statement to allow dynamic updates.");
    }
    applyJsonDiff(theStatement, theCurrent, inJson, kZoneJsonKeys);
    const auto theRPZ = inJson.find("rpz");
    if (theRPZ == inJson.end() || !theRPZ->is_boolean()) return;
    if (theRPZ->get<bool>())
        setResponsePolicyEntry(inZone, settingsFromJson(inJson));
    else
        removeResponsePolicyEntry(inZone);
}

// ---- Zone look-ups and removal ---------------------------------------------------------------

bool qvBIND9Config::hasZone(const qvZoneID& inZone) const { return zones.count(inZone) != 0; }

json qvBIND9Config::getZoneStatement(const qvZoneID& inZone) const {
    const auto theZone = zones.find(inZone);
    return theZone == zones.end() ? json() : zoneStatementToJson(inZone, theZone->second);
}

tyZone qvBIND9Config::findZone(const qvZoneID& inZone) const {
    const auto theZone = zones.find(inZone);
    if (theZone == zones.end())
        throw qvException(1793, "Unable to find zone information for \"$z\".", 'z', inZone.displayName());
    return readZone(theZone->first, theZone->second);
}

std::string qvBIND9Config::getZoneStatementText(const qvZoneID& inZone) const {
    const auto theZone = zones.find(inZone);
    return theZone == zones.end() ? std::string() : getNodeText(theZone->second);
}

void qvBIND9Config::setZoneStatementText(const qvZoneID& inZone, const std::string& inText) {
    const auto theZone = zones.find(inZone);
    if (theZone != zones.end() && getNodeText(theZone->second) != inText) replaceNodeText(theZone->second, inText);
}

bool qvBIND9Config::removeZone(const qvZoneID& inZone) {
    const auto theZone = zones.find(inZone);
    if (theZone == zones.end()) return false;
    const iterator theStatement = theZone->second;
    removeResponsePolicyEntry(inZone);
    zones.erase(inZone);
    removeNode(theStatement);
    return true;
}

void qvBIND9Config::removeZones(const std::list<qvZoneID>& inZones) {
    for (const qvZoneID& theZone : inZones) {
        if (zones.empty()) return;
        removeZone(theZone);
    }
}
