// The zone operations of the Azure delegate: a record change touches one record, Azure keeps
// record sets, so the changes of one request are gathered per set and each touched set is
// written once, whole.
#include "azure/tyAzureServerDelegate.h"

#include "tyZoneUpdater.h"

#include "dns/qvRecordSyntax.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <map>
#include <set>

namespace {

using Json = nlohmann::json;
using azure::json::RecordSet;
using azure::json::RecordSetKey;
using azure::json::RecordSetMap;

constexpr std::int32_t kSOA = 6;
constexpr std::int32_t kNS = 2;
constexpr std::uint8_t kPublicZoneType = 0;
constexpr std::uint8_t kPrivateZoneType = 9;

std::string absoluteZoneName(const qvZoneIdentifier& inZone) {
    std::string theName = inZone.name();
    if (theName.empty() || theName.back() != '.') theName += '.';
    return theName;
}

RecordSetKey keyOf(const qvResourceRecord& inRecord) {
    return {qvStringUtils::toLower(inRecord.name()), static_cast<std::uint32_t>(inRecord.type())};
}

std::string pathName(const std::string& inName) { return inName.empty() ? std::string("@") : inName; }

// The working state of one update: the zone's sets, the changes that touched each, and which
// (name, type) an ALIAS set already stands for.
class SetEdits {
public:
    SetEdits(const qvZoneIdentifier& inZone, std::int32_t inZoneType, RecordSetMap inSets)
        : itsZoneName(absoluteZoneName(inZone)),
          itsDisplayName(inZone.displayName()),
          itsZoneType(inZoneType),
          itsSets(std::move(inSets)) {
        for (const auto& [theKey, theSet] : itsSets)
            if (theSet.type == static_cast<std::uint32_t>(kALIASRecord)) itsAliases.emplace(theKey.first, theSet.kind.baseType);
    }

    void touched(const qvResourceRecord& inRecord, std::uint32_t inIndex) { itsChanges[keyOf(inRecord)].push_back(inIndex); }

    void checkType(const qvResourceRecord& inRecord) const {
        if (!azure::json::recordDataKey(false, static_cast<std::uint32_t>(inRecord.type())))
            throw qvException(4635, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r', inRecord.name(), 'z',
                              itsDisplayName, 'e', std::string("Record type is not supported"));
    }

    void remove(const qvResourceRecord& inRecord) {
        const auto theSet = itsSets.find(keyOf(inRecord));
        if (theSet != itsSets.end()) theSet->second.removeRecord(inRecord, itsZoneName);
    }

    void add(const qvResourceRecord& inRecord) {
        const RecordSetKey theKey = keyOf(inRecord);
        if (itsAliases.count({theKey.first, theKey.second}) != 0)
            throw qv::ex::Exception<293>(fmt::format("An ALIAS record with name \"{}\" already exists in the zone", inRecord.name()));
        auto theFound = itsSets.find(theKey);
        if (theFound == itsSets.end()) {
            RecordSet theSet;
            theSet.name = inRecord.name();
            theSet.ttl = inRecord.ttl();
            theSet.type = theKey.second;
            theSet.kind = azure::json::RecordSetKind(theKey.second, itsZoneType);
            theSet.initFromRecord(inRecord);
            theFound = itsSets.emplace(theKey, std::move(theSet)).first;
            if (theKey.second == static_cast<std::uint32_t>(kALIASRecord)) itsAliases.emplace(theKey.first, theKey.second);
        }
        RecordSet& theSet = theFound->second;
        const bool theMatch = !theSet.isEmpty && holds(theSet, inRecord);
        if (theSet.isEmpty) {
            theSet.isEmpty = false;
            theSet.isModified = true;
        }
        if (!inRecord.ttl().empty() && inRecord.ttl() != theSet.ttl) {
            theSet.ttl = inRecord.ttl();
            theSet.setTTL(inRecord.ttl());
        }
        if (!theMatch) theSet.addRecord(inRecord, itsZoneName);
    }

    // Every modified set, written or deleted; a failed write is an entry for each change of it.
    void writeBack(azure::APIClient& inApi, const std::string& inZoneId, std::vector<tyFailedRecordChange>& ioFailures) {
        for (auto& [theKey, theSet] : itsSets) {
            if (!theSet.isModified) continue;
            try {
                writeSet(inApi, inZoneId, theSet);
            } catch (const qvException& e) {
                std::string theText = e.errorMessage.getParam('e');
                if (theText.empty() && (e.getCode() >> 8) == 2) theText = e.what();
                for (const std::uint32_t theIndex : itsChanges[theKey]) ioFailures.push_back({theIndex, e.getCode(), theText});
                logText(0, e.what());
            }
        }
    }

private:
    bool holds(const RecordSet& inSet, const qvResourceRecord& inRecord) const {
        const auto same = [&](const Json& inValue) {
            const std::optional<std::string> theText =
                azure::json::recordDataToText(inSet.type, inValue, inSet.kind);
            return theText && equalRecordData(itsZoneName, inRecord.type(), *theText, inRecord.data(), false);
        };
        const Json theData = inSet.recordData();
        if (azure::json::isSingleValuedType(inSet.type)) return same(theData);
        bool theFound = false;
        azure::json::forEachValue(theData, [&](const Json& theValue) { theFound = theFound || same(theValue); });
        return theFound;
    }

    void writeSet(azure::APIClient& inApi, const std::string& inZoneId, const RecordSet& inSet) {
        // An ALIAS set lives under the type it stands for.
        const std::int32_t theType = static_cast<std::int32_t>(inSet.kind.baseType);
        if (inSet.isEmpty) {
            if (inSet.type == static_cast<std::uint32_t>(kSOA))
                throw qvException(4631, "Unable to delete the record \"$r\" from zone \"$z\". $e", 'r', inSet.name, 'z',
                                  itsDisplayName, 'e', std::string());
            if (inSet.type == static_cast<std::uint32_t>(kNS) && inSet.name.empty())
                throw qvException(4634, "Unable to delete the record \"$r\" from zone \"$z\". $e", 'r', inSet.name, 'z',
                                  itsDisplayName, 'e', std::string());
            inApi.deleteRecordSet(inZoneId, pathName(inSet.name), theType);
            return;
        }
        Json theBody = inSet.json;
        theBody.erase("id");
        theBody.erase("type");
        inApi.createOrUpdateRecordSet(inZoneId, pathName(inSet.name), theType, theBody);
    }

    std::string itsZoneName;
    std::string itsDisplayName;
    std::int32_t itsZoneType;
    RecordSetMap itsSets;
    std::map<RecordSetKey, std::vector<std::uint32_t>> itsChanges;
    std::set<std::pair<std::string, std::uint32_t>> itsAliases;
};

}  // namespace

void tyAzureServerDelegate::getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool,
                                    tyZoneModInfo& outModInfo, bool) {
    outModInfo = tyZoneModInfo();
    outModInfo.itsModTime = itsEventCache.setZoneTimestamp(inZone, qvDateTime(true, true));
    const Json theSets = api().listRecordSets(inZone.providerId(), 0);
    outRecords.setDomainName(absoluteZoneName(inZone), false);
    azure::json::parseRecordSets(theSets, outRecords);
    if (const qvResourceRecord* const theSOA = outRecords.getRecord(0, kSOA, 0)) outModInfo.itsSerial = theSOA->getDataField(2, false);
}

void tyAzureServerDelegate::updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool,
                                       tyZoneModInfo& outModInfo, bool& outReloadFailed,
                                       std::vector<tyFailedRecordChange>& ioFailures) {
    outReloadFailed = false;
    outModInfo = tyZoneModInfo();
    const std::string& theZoneId = inZone.providerId();
    const std::int32_t theZoneType = azure::isPrivateDnsZoneType(theZoneId) ? kPrivateZoneType : kPublicZoneType;
    azure::APIClient& theApi = api();
    RecordSetMap theSets;
    azure::json::parseRecordSetMap(theApi.listRecordSets(theZoneId, 0), theSets);
    SetEdits theEdits(inZone, theZoneType, std::move(theSets));

    std::uint32_t thePosition = 0;
    for (const qvRecordChangeList::Entry& theChange : inChanges) {
        const std::uint32_t theIndex =
            theChange.changeIndex >= 0 ? static_cast<std::uint32_t>(theChange.changeIndex) : thePosition;
        ++thePosition;
        try {
            switch (theChange.type) {
                case qvRecordChangeList::type_ignore: break;
                case qvRecordChangeList::type_create:
                    logPrintf(7, "creating record <%s>", tyRecordLine(theChange.after));
                    theEdits.touched(theChange.after, theIndex);
                    theEdits.checkType(theChange.after);
                    theEdits.add(theChange.after);
                    break;
                case qvRecordChangeList::type_modify:
                case qvRecordChangeList::type_delete_and_add:
                    logPrintf(7, "modifying record <%s> to record <%s>", tyRecordLine(theChange.before),
                              tyRecordLine(theChange.after));
                    theEdits.touched(theChange.after, theIndex);
                    if (keyOf(theChange.before) != keyOf(theChange.after)) theEdits.touched(theChange.before, theIndex);
                    theEdits.checkType(theChange.after);
                    theEdits.remove(theChange.before);
                    theEdits.add(theChange.after);
                    break;
                case qvRecordChangeList::type_delete:
                    logPrintf(7, "deleting record <%s>", tyRecordLine(theChange.before));
                    theEdits.touched(theChange.before, theIndex);
                    theEdits.remove(theChange.before);
                    break;
                default: QV_ASSERT_TEXT("false"); break;
            }
        } catch (const qvException& e) {
            ioFailures.push_back({theIndex, e.getCode(), e.errorMessage.getParam('e')});
            logText(0, e.what());
        }
    }
    theEdits.writeBack(theApi, theZoneId, ioFailures);
}

void tyAzureServerDelegate::createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool, bool inCheckRecords,
                                       std::vector<tyFailedRecordChange>& ioFailures) {
    const qvZoneIdentifier& theZone = ioZone.getZoneID();
    const auto refuse = [&](const char* inReason) {
        return qvException(4612, "Unable to create zone \"$z\" on server \"$s\". $e", 'z', theZone.name(), 's',
                           itsServerInfo.name, 'e', std::string(inReason));
    };
    if (ioZone.getUpdateMode() == 3 || ioZone.getIsDynamic()) throw refuse("Dynamic zones are not supported.");
    if (ioZone.getZoneType() != kPublicZoneType && ioZone.getZoneType() != kPrivateZoneType)
        throw refuse("Zone type not supported.");

    const std::string theZoneText = theZone.view().empty() ? theZone.name() : theZone.view() + ":" + theZone.name();
    qvRecordChangeList theChanges;
    for (std::uint32_t i = 0; i < inRecords.recordCount(); ++i) {
        const qvResourceRecord* const theRecord = inRecords.getRecord(i, 255, 0);
        if (!theRecord) continue;
        if (theRecord->type() == kSOA || (theRecord->type() == kNS && theRecord->name().empty())) continue;
        if (inCheckRecords && theRecord->isEnabled() &&
            !checkRecordSyntax(theRecord->name(), theRecord->ttl(), theRecord->type(), theRecord->data(), false, false).first)
            throw qvException(4635, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r', theRecord->name(), 'z',
                              theZoneText, 'e', std::string("Incorrect record syntax."));
        theChanges.addCreate(*theRecord, static_cast<std::int32_t>(i), -1, static_cast<std::int32_t>(i));
    }

    const std::string theId = api().createDnsZone(theZone, ioZone.getZoneType());
    ioZone.setZoneID(qvZoneIdentifier(theZone.view(), theZone.name(), theZone.secondName(), theId));
    tyZoneModInfo theModInfo;
    bool theReloadFailed = false;
    updateZone(ioZone.getZoneID(), theChanges, false, theModInfo, theReloadFailed, ioFailures);
}

void tyAzureServerDelegate::deleteZone(const qvZoneIdentifier& inZone) {
    // Azure refuses to delete a private zone that is still linked.
    if (azure::isPrivateDnsZoneType(inZone.providerId())) setDNSOptions(inZone, Json::object());
    api().deleteDnsZone(inZone.providerId());
}

// ---- virtual-network links -----------------------------------------------------------------

nlohmann::json tyAzureServerDelegate::getDNSOptions(const qvZoneIdentifier& inZone) {
    if (!azure::isPrivateDnsZoneType(inZone.providerId())) return Json::object();
    tyZone theZone;
    getZoneInfo(inZone, theZone, false);
    Json theReply = Json::object();
    azure::json::linksToVNetsJson(api().listVirtualNetworkLinks(theZone.getZoneID().providerId()), theReply);
    return theReply;
}

VirtualNetworkLinkPass tyAzureServerDelegate::applyVirtualNetworkLinkChanges(
    const std::string& inZoneId, azure::APIClient& inApi, LinkMode inMode, const azure::json::VirtualNetworkLinkMap& inSource,
    const azure::json::VirtualNetworkLinkMap& inOther) {
    VirtualNetworkLinkPass thePass;
    const bool theUndo = inMode == LinkMode::undoAssociate || inMode == LinkMode::undoDisassociate;
    for (const auto& [theNetwork, theLink] : inSource) {
        try {
            const auto theOther = inOther.find(theNetwork);
            switch (inMode) {
                case LinkMode::associate:
                    if (theOther == inOther.end() || theOther->second.registrationEnabled != theLink.registrationEnabled)
                        inApi.createVirtualNetworkLink(inZoneId, theNetwork, theLink.linkName, theLink.registrationEnabled);
                    break;
                case LinkMode::disassociate:
                    if (theOther == inOther.end()) inApi.deleteVirtualNetworkLink(inZoneId, theLink.linkName);
                    break;
                case LinkMode::undoAssociate:
                    inApi.deleteVirtualNetworkLink(inZoneId, theLink.linkName);
                    logText(4, fmt::format("Successful rollback on VNet: {}", theLink.linkName));
                    break;
                case LinkMode::undoDisassociate:
                    inApi.createVirtualNetworkLink(inZoneId, theLink.virtualNetworkId, theLink.linkName,
                                                   theLink.registrationEnabled);
                    logText(4, fmt::format("Successful rollback on VNet: {}", theLink.linkName));
                    break;
            }
        } catch (const qvException& e) {
            thePass.failed = true;
            thePass.failedLinkName = theLink.linkName;
            thePass.errorText = e.what();
            if (theUndo) logText(0, fmt::format("Unsuccessful rollback on VNet: {}", theLink.linkName));
            return thePass;
        }
        thePass.processed.emplace(theNetwork, theLink);
    }
    return thePass;
}

tyDNSOptionsResult tyAzureServerDelegate::setDNSOptions(const qvZoneIdentifier& inZone, const nlohmann::json& inOptions) {
    if (!azure::isPrivateDnsZoneType(inZone.providerId())) return {Json::object(), {}};
    tyZone theZone;
    getZoneInfo(inZone, theZone, false);
    const std::string theZoneId = theZone.getZoneID().providerId();

    azure::json::VirtualNetworkLinkMap theRequested;
    if (inOptions.is_object() && inOptions.contains("VNets")) {
        azure::json::forEachValue(inOptions.at("VNets"), [&](const Json& theElement) {
            const std::string theId = theElement.at("id").get<std::string>();
            azure::json::VirtualNetworkLink theLink;
            azure::json::parseVirtualNetworkLink(theElement, theLink);
            theRequested.emplace(theId, theLink);
        });
    }
    azure::APIClient& theApi = api();
    azure::json::VirtualNetworkLinkMap theCurrent;
    azure::json::parseVirtualNetworkLinks(theApi.listVirtualNetworkLinks(theZoneId), theCurrent);

    const VirtualNetworkLinkPass theAssociated =
        applyVirtualNetworkLinkChanges(theZoneId, theApi, LinkMode::associate, theRequested, theCurrent);
    const VirtualNetworkLinkPass theDisassociated =
        applyVirtualNetworkLinkChanges(theZoneId, theApi, LinkMode::disassociate, theCurrent, theRequested);
    if (!theAssociated.failed && !theDisassociated.failed) return {inOptions, {}};

    const VirtualNetworkLinkPass theUndoneAdds =
        applyVirtualNetworkLinkChanges(theZoneId, theApi, LinkMode::undoAssociate, theAssociated.processed, {});
    const VirtualNetworkLinkPass theUndoneRemovals =
        applyVirtualNetworkLinkChanges(theZoneId, theApi, LinkMode::undoDisassociate, theDisassociated.processed, {});
    std::string theMessage = "Unexpected error: ";
    theMessage += theUndoneAdds.failed || theUndoneRemovals.failed
                      ? "\nROLLBACK FAILED: changes may be partially applied, refer to the logs for more info."
                      : "\nRollback completed successfully.";
    if (theAssociated.failed)
        theMessage += fmt::format("\nFailed to associate VNet: {}, {}", theAssociated.failedLinkName, theAssociated.errorText);
    if (theDisassociated.failed)
        theMessage +=
            fmt::format("\nFailed to disassociate VNet: {}, {}", theDisassociated.failedLinkName, theDisassociated.errorText);
    throw qv::ex::Exception<261>(theMessage);
}
