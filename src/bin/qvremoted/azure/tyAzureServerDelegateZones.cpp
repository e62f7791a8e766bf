// The zone operations of the Azure delegate: a record change touches one record, Azure keeps
// record sets, so the changes of one request are gathered per set and each touched set is
// written once, whole, on the condition that it is still as read (its etag, or absent for a new
// one). A set Azure refuses so is read again and its changes are made again; one change of the
// zone at a time runs in this process.
#include "azure/tyAzureServerDelegate.h"

#include "tyCloudZoneLock.h"
#include "tyZoneUpdater.h"

#include "dns/qvRecordSyntax.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <functional>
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
constexpr std::int64_t kPreconditionFailed = 412;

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
        for (const auto& [theKey, theSet] : itsSets) {
            if (theSet.type == static_cast<std::uint32_t>(kALIASRecord)) itsAliases.emplace(theKey.first, theSet.kind.baseType);
            itsRead.insert(theKey);
        }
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

    // Every modified set (of inOnly, when it names any), written or deleted; a failed write is an
    // entry for each change of it, passed to inReport. The sets Azure refused because they
    // changed since they were read are returned, unless inLast: then they are failures too.
    std::set<RecordSetKey> writeBack(azure::APIClient& inApi, const std::string& inZoneId,
                                     const std::set<RecordSetKey>& inOnly, bool inLast,
                                     const std::function<void(const tyFailedRecordChange&)>& inReport) {
        std::set<RecordSetKey> theChanged;
        for (auto& [theKey, theSet] : itsSets) {
            if (!theSet.isModified || (!inOnly.empty() && inOnly.count(theKey) == 0)) continue;
            try {
                try {
                    writeSet(inApi, inZoneId, theSet, itsRead.count(theKey) != 0);
                } catch (const azure::AzureException& e) {
                    if (e.getStatusCode() != kPreconditionFailed) throw;
                    if (!inLast) {
                        logPrintf(
                            1,
                            "Azure refused the record set \"%s\" of zone \"%s\" because it changed meanwhile; reading it again",
                            pathName(theSet.name), itsDisplayName);
                        theChanged.insert(theKey);
                        continue;
                    }
                    throw qvException(
                        4635, "Unable to change the record set \"$r\" in zone \"$z\". $e", 'r', pathName(theSet.name), 'z',
                        itsDisplayName, 'e',
                        fmt::format("It changed on the service while the change was applied, {} times in a row: {}",
                                    kCloudUpdateAttempts, e.what()));
                }
            } catch (const qvException& e) {
                std::string theText = e.errorMessage.getParam('e');
                if (theText.empty() && (e.getCode() >> 8) == 2) theText = e.what();
                for (const std::uint32_t theIndex : itsChanges[theKey]) inReport({theIndex, e.getCode(), theText});
                logText(0, e.what());
            }
        }
        return theChanged;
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

    // A set read is written only while its etag is still the one read; a new set only while
    // there is none.
    void writeSet(azure::APIClient& inApi, const std::string& inZoneId, const RecordSet& inSet, bool inRead) {
        // An ALIAS set lives under the type it stands for.
        const std::int32_t theType = static_cast<std::int32_t>(inSet.kind.baseType);
        qv::http::HeaderMap theConditions;
        const auto theEtag = inSet.json.find("etag");
        if (inRead && theEtag != inSet.json.end() && theEtag->is_string() && !theEtag->get<std::string>().empty())
            theConditions["If-Match"] = theEtag->get<std::string>();
        else if (!inRead)
            theConditions["If-None-Match"] = "*";
        if (inSet.isEmpty) {
            if (inSet.type == static_cast<std::uint32_t>(kSOA))
                throw qvException(4631, "Unable to delete the record \"$r\" from zone \"$z\". $e", 'r', inSet.name, 'z',
                                  itsDisplayName, 'e', std::string());
            if (inSet.type == static_cast<std::uint32_t>(kNS) && inSet.name.empty())
                throw qvException(4634, "Unable to delete the record \"$r\" from zone \"$z\". $e", 'r', inSet.name, 'z',
                                  itsDisplayName, 'e', std::string());
            // A set made and emptied by this change list was never at the service: nothing to
            // delete, and a set of that name someone made meanwhile is theirs.
            if (inRead) inApi.deleteRecordSet(inZoneId, pathName(inSet.name), theType, theConditions);
            return;
        }
        Json theBody = inSet.json;
        theBody.erase("id");
        theBody.erase("type");
        inApi.createOrUpdateRecordSet(inZoneId, pathName(inSet.name), theType, theBody, theConditions);
    }

    std::string itsZoneName;
    std::string itsDisplayName;
    std::int32_t itsZoneType;
    RecordSetMap itsSets;
    std::map<RecordSetKey, std::vector<std::uint32_t>> itsChanges;
    std::set<std::pair<std::string, std::uint32_t>> itsAliases;
    // The sets the zone held when read.
    std::set<RecordSetKey> itsRead;
};

// The keys a change touches: the after record's and, for a modification, the before record's.
bool touchesAny(const qvRecordChangeList::Entry& inChange, const std::set<RecordSetKey>& inKeys) {
    switch (inChange.type) {
        case qvRecordChangeList::type_create: return inKeys.count(keyOf(inChange.after)) != 0;
        case qvRecordChangeList::type_delete: return inKeys.count(keyOf(inChange.before)) != 0;
        case qvRecordChangeList::type_modify:
        case qvRecordChangeList::type_delete_and_add:
            return inKeys.count(keyOf(inChange.after)) != 0 || inKeys.count(keyOf(inChange.before)) != 0;
        default: return false;
    }
}

// The changes in order (only those touching a set of inOnly, when it names any); a change that
// fails is passed to inReport and the others go on.
void applyChanges(SetEdits& ioEdits, const qvRecordChangeList& inChanges, const std::set<RecordSetKey>& inOnly,
                  const std::function<void(const tyFailedRecordChange&)>& inReport) {
    std::uint32_t thePosition = 0;
    for (const qvRecordChangeList::Entry& theChange : inChanges) {
        const std::uint32_t theIndex =
            theChange.changeIndex >= 0 ? static_cast<std::uint32_t>(theChange.changeIndex) : thePosition;
        ++thePosition;
        if (!inOnly.empty() && !touchesAny(theChange, inOnly)) continue;
        try {
            switch (theChange.type) {
                case qvRecordChangeList::type_ignore: break;
                case qvRecordChangeList::type_create:
                    logPrintf(7, "creating record <%s>", tyRecordLine(theChange.after));
                    ioEdits.touched(theChange.after, theIndex);
                    ioEdits.checkType(theChange.after);
                    ioEdits.add(theChange.after);
                    break;
                case qvRecordChangeList::type_modify:
                case qvRecordChangeList::type_delete_and_add:
                    logPrintf(7, "modifying record <%s> to record <%s>", tyRecordLine(theChange.before),
                              tyRecordLine(theChange.after));
                    ioEdits.touched(theChange.after, theIndex);
                    if (keyOf(theChange.before) != keyOf(theChange.after)) ioEdits.touched(theChange.before, theIndex);
                    ioEdits.checkType(theChange.after);
                    ioEdits.remove(theChange.before);
                    ioEdits.add(theChange.after);
                    break;
                case qvRecordChangeList::type_delete:
                    logPrintf(7, "deleting record <%s>", tyRecordLine(theChange.before));
                    ioEdits.touched(theChange.before, theIndex);
                    ioEdits.remove(theChange.before);
                    break;
                default: QV_ASSERT_TEXT("false"); break;
            }
        } catch (const qvException& e) {
            inReport({theIndex, e.getCode(), e.errorMessage.getParam('e')});
            logText(0, e.what());
        }
    }
}

}  // namespace

void tyAzureServerDelegate::getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool,
                                    tyZoneModInfo& outModInfo, bool) {
    outModInfo = tyZoneModInfo();
    outModInfo.itsModTime = itsEventCache.setZoneTimestamp(inZone, qvDateTime(true, true));
    // Each page's sets become records before the next page is read; a listing that fails half
    // way leaves the collection as it was.
    const std::string theDomain = outRecords.getDomainName();
    const bool theEmpty = outRecords.isEmpty();
    outRecords.setDomainName(absoluteZoneName(inZone), false);
    try {
        api().forEachRecordSetPage(inZone.providerId(), 0,
                                   [&](const Json& inSets) { azure::json::parseRecordSets(inSets, outRecords); });
    } catch (...) {
        if (theEmpty) outRecords.clear();
        outRecords.setDomainName(theDomain, false);
        throw;
    }
    if (const qvResourceRecord* const theSOA = outRecords.getRecord(0, kSOA, 0))
        outModInfo.itsSerial = theSOA->getDataField(2, false);
}

void tyAzureServerDelegate::updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool,
                                       tyZoneModInfo& outModInfo, bool& outReloadFailed,
                                       std::vector<tyFailedRecordChange>& ioFailures) {
    outReloadFailed = false;
    outModInfo = tyZoneModInfo();
    const std::string& theZoneId = inZone.providerId();
    const std::int32_t theZoneType = azure::isPrivateDnsZoneType(theZoneId) ? kPrivateZoneType : kPublicZoneType;
    azure::APIClient& theApi = api();
    const tyCloudZoneLock theLock(kZoneLockProvider, theZoneId, inZone.displayName());
    // After the first attempt only the sets Azure refused are made again, from their changes;
    // a change reported once is not reported again.
    std::set<RecordSetKey> theRefused;
    std::set<std::uint32_t> theReported;
    for (int theAttempt = 1;; ++theAttempt) {
        const auto report = [&](const tyFailedRecordChange& inFailure) {
            if (theReported.insert(inFailure.itsChangeIndex).second || theAttempt == 1) ioFailures.push_back(inFailure);
        };
        RecordSetMap theSets;
        azure::json::parseRecordSetMap(theApi.listRecordSets(theZoneId, 0), theSets);
        SetEdits theEdits(inZone, theZoneType, std::move(theSets));
        applyChanges(theEdits, inChanges, theRefused, report);
        theRefused = theEdits.writeBack(theApi, theZoneId, theRefused, theAttempt == kCloudUpdateAttempts, report);
        if (theRefused.empty()) return;
        waitBeforeCloudReplay(theAttempt);
    }
}

void tyAzureServerDelegate::createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool, bool inCheckRecords,
                                       std::vector<tyFailedRecordChange>& ioFailures) {
    const qvZoneIdentifier& theZone = ioZone.getZoneID();
    refuseDynamicZone(ioZone);
    if (ioZone.getZoneType() != kPublicZoneType && ioZone.getZoneType() != kPrivateZoneType)
        throw createZoneRefusal(theZone.name(), "Zone type not supported.");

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
