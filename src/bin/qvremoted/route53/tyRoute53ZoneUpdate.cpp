// A change list applied to a hosted zone: Route 53 changes whole record sets only, so the
// changes are replayed on a working copy of the zone's sets and each touched set is sent once,
// as CREATE, UPSERT or DELETE.

#include "route53/Route53ChangeBatcher.h"
#include "route53/tyRoute53RecordSets.h"
#include "route53/tyRoute53ServerDelegate.h"
#include "route53/tyRoute53Utils.h"

#include "clouddns/tyDnsRecord.h"
#include "foundation/qvLog.h"
#include "tyZoneUpdater.h"

#include <optional>
#include <unordered_map>

using Aws::Route53::Model::ChangeAction;
using Aws::Route53::Model::ResourceRecord;
using Aws::Route53::Model::ResourceRecordSet;

namespace {

constexpr std::int64_t kDefaultTTL = 300;

// One record set during the replay. Values that are removed stay in place as gaps, so the two
// indexes (exact text, typed data) never need rebuilding; a large set is never rescanned.
class WorkingSet {
public:
    WorkingSet(ResourceRecordSet inSet, bool inStored, const ty::DnsName& inOrigin)
        : itsSet(std::move(inSet)), itsStored(inStored), itsOrigin(&inOrigin),
          itsText(itsSet.GetType() == Aws::Route53::Model::RRType::TXT) {
        if (itsStored) itsStoredValues = itsSet.GetResourceRecords();
        itsStoredTTL = itsSet.GetTTL();
        for (ResourceRecord& theValue : itsSet.ResourceRecords()) append(std::move(theValue));
        itsSet.ResourceRecords().clear();
    }

    ResourceRecordSet& set() { return itsSet; }
    bool stored() const { return itsStored; }
    ChangeAction action = ChangeAction::NOT_SET;

    std::size_t size() const { return itsLive; }
    bool hasText(const std::string& inText) const { return itsByText.count(inText) != 0; }
    // TXT values as the records show them.
    std::string shown(const std::string& inValue) const { return itsText ? unescapeRoute53Text(inValue) : inValue; }
    const ResourceRecord* first() const {
        for (const auto& theValue : itsValues)
            if (theValue) return &*theValue;
        return nullptr;
    }
    void append(ResourceRecord inValue) {
        ++itsByText[shown(inValue.GetValue())];
        if (itsKeysBuilt) itsByData[dataKey(inValue)].push_back(itsValues.size());
        itsValues.emplace_back(std::move(inValue));
        ++itsLive;
    }
    void clear() {
        itsValues.clear();
        itsByText.clear();
        itsByData.clear();
        itsLive = 0;
    }
    // Replaces the values matching the record's typed data; the number replaced.
    std::size_t replaceMatching(const std::string& inDataKey, const std::optional<ResourceRecord>& inReplacement) {
        buildKeys();
        const auto theFound = itsByData.find(inDataKey);
        if (theFound == itsByData.end()) return 0;
        std::vector<std::size_t> thePositions;
        thePositions.swap(theFound->second);
        itsByData.erase(theFound);
        std::size_t theCount = 0;
        for (const std::size_t thePosition : thePositions) {
            std::optional<ResourceRecord>& theValue = itsValues[thePosition];
            if (!theValue) continue;
            const std::string theShown = shown(theValue->GetValue());
            if (--itsByText[theShown] == 0) itsByText.erase(theShown);
            theValue.reset();
            --itsLive;
            ++theCount;
        }
        if (inReplacement)
            for (std::size_t i = 0; i < theCount; ++i) append(*inReplacement);
        return theCount;
    }
    // The values left, in order, into the set that is sent.
    const ResourceRecordSet& materialize() {
        std::vector<ResourceRecord> theValues;
        theValues.reserve(itsLive);
        for (const auto& theValue : itsValues)
            if (theValue) theValues.push_back(*theValue);
        itsSet.SetResourceRecords(std::move(theValues));
        return itsSet;
    }

    // The set as Route 53 stores it, which is what a DELETE must name.
    const ResourceRecordSet& asStored() {
        itsSet.SetResourceRecords(itsStoredValues);
        if (itsSet.TTLHasBeenSet()) itsSet.SetTTL(itsStoredTTL);
        return itsSet;
    }

    // The typed data of a value as one text: two values are equal data when their texts are.
    std::string dataKey(const ResourceRecord& inValue) const {
        try {
            const ty::DnsRecord theRecord =
                ty::makeDnsRecordFromRoute53(ResourceRecord().WithValue(shown(inValue.GetValue())), itsSet, *itsOrigin);
            return ty::rdata::rootText(*theRecord.getRData());
        } catch (const qvException&) {
            // A value we cannot read matches only itself.
            return "\x01" + inValue.GetValue();
        }
    }

private:
    void buildKeys() {
        if (itsKeysBuilt) return;
        itsKeysBuilt = true;
        for (std::size_t i = 0; i < itsValues.size(); ++i)
            if (itsValues[i]) itsByData[dataKey(*itsValues[i])].push_back(i);
    }

    ResourceRecordSet itsSet;
    std::vector<ResourceRecord> itsStoredValues;
    std::int64_t itsStoredTTL = 0;
    bool itsStored;
    const ty::DnsName* itsOrigin;
    bool itsText;
    std::vector<std::optional<ResourceRecord>> itsValues;
    std::unordered_map<std::string, std::size_t> itsByText;
    std::unordered_map<std::string, std::vector<std::size_t>> itsByData;
    bool itsKeysBuilt = false;
    std::size_t itsLive = 0;
};

std::string recordDataKey(const qvResourceRecord& inRecord, const ty::DnsName& inOrigin) {
    const ty::DnsRecord theRecord = ty::makeDnsRecord(inRecord, inOrigin);
    return ty::rdata::rootText(*theRecord.getRData());
}

}  // namespace

void tyRoute53ServerDelegate::updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool,
                                         tyZoneModInfo& outModInfo, bool& outReloadFailed,
                                         std::vector<tyFailedRecordChange>& ioFailures) {
    outReloadFailed = false;
    outModInfo = tyZoneModInfo();
    tyRoute53SetMap theStored = readRecordSets(inZone.providerId());
    const std::string theZoneName = inZone.displayName();
    const ty::DnsName theOrigin(theZoneName);
    std::map<tyRoute53SetKey, WorkingSet> theWorking;
    for (auto& [theKey, theVariants] : theStored)
        theWorking.emplace(theKey, WorkingSet(std::move(theVariants.front()), true, theOrigin));
    theStored.clear();
    std::map<tyRoute53SetKey, std::vector<std::uint32_t>> theFailedKeys;
    std::int64_t theDefaultTTL = kDefaultTTL;

    const auto keyOf = [&](const qvResourceRecord& inRecord) {
        return tyRoute53SetKey(route53KeyName(inRecord.name().empty() ? theZoneName : inRecord.name() + "." + theZoneName),
                               inRecord.type());
    };
    // The working set of the key; a new, empty one when the zone has none (outPresent false).
    const auto ensure = [&](const tyRoute53SetKey& inKey, bool& outPresent) -> WorkingSet& {
        auto theFound = theWorking.find(inKey);
        outPresent = theFound != theWorking.end() && (theFound->second.stored() || theFound->second.size() != 0);
        if (theFound == theWorking.end()) {
            ResourceRecordSet theSet;
            theSet.SetName(inKey.first);
            theSet.SetType(toRoute53RecordType(inKey.second));
            theFound = theWorking.emplace(inKey, WorkingSet(std::move(theSet), false, theOrigin)).first;
        }
        return theFound->second;
    };

    for (const qvRecordChangeList::Entry& theChange : splitRenamedRecordChanges(inChanges)) {
        const qvResourceRecord& theRecord = theChange.type == qvRecordChangeList::type_create ? theChange.after : theChange.before;
        const tyRoute53SetKey theKey = keyOf(theRecord);
        try {
            switch (theChange.type) {
                case qvRecordChangeList::type_ignore: break;
                case qvRecordChangeList::type_create: {
                    logPrintf(7, "creating record <%s>", tyRecordLine(theChange.after));
                    if (!isRoute53RecordType(theChange.after.type()))
                        throw qvException(4635, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r',
                                          theChange.after.name(), 'z', theZoneName, 'e',
                                          std::string("Record type is not supported"));
                    bool thePresent = false;
                    WorkingSet& theSet = ensure(theKey, thePresent);
                    ResourceRecord theValue = toRoute53ResourceRecord(theChange.after, theOrigin);
                    const std::int32_t theTTL = theChange.after.getTTLValue();
                    if (thePresent && theKey.second == 6) {
                        const ResourceRecord* theCurrent = theSet.first();
                        const std::string theMerged =
                            mergeRoute53SOAValue(theChange.after.data(), theCurrent ? theCurrent->GetValue() : std::string());
                        std::string theAwsForm = theMerged;
                        for (char& c : theAwsForm)
                            if (c == '\t') c = ' ';
                        theSet.clear();
                        theSet.append(ResourceRecord().WithValue(theAwsForm));
                        if (theTTL >= 0) theDefaultTTL = theTTL;
                    } else if (thePresent && theSet.hasText(theValue.GetValue())) {
                        logPrintf(7, "skipping record <%s> because it already exists", theChange.after.name());
                        break;
                    } else if (thePresent && theSet.action == ChangeAction::DELETE) {
                        theSet.clear();
                        theSet.append(std::move(theValue));
                    } else {
                        theSet.append(std::move(theValue));
                    }
                    // A record without TTL leaves a set's TTL alone; a new set takes the default.
                    if (theSet.set().GetTTL() == 0 || !theSet.set().TTLHasBeenSet())
                        theSet.set().SetTTL(theTTL >= 0 ? theTTL : theDefaultTTL);
                    theSet.action = theSet.stored() ? ChangeAction::UPSERT : ChangeAction::CREATE;
                    break;
                }
                case qvRecordChangeList::type_delete: {
                    logPrintf(7, "deleting record <%s>", tyRecordLine(theChange.before));
                    const auto theFound = theWorking.find(theKey);
                    if (theFound == theWorking.end() || theFound->second.size() == 0) break;
                    WorkingSet& theSet = theFound->second;
                    const std::string theData = recordDataKey(theChange.before, theOrigin);
                    if (theSet.size() > 1) {
                        if (theSet.replaceMatching(theData, std::nullopt) == 0) break;
                        if (theSet.size() != 0) {
                            if (theSet.stored()) theSet.action = ChangeAction::UPSERT;
                            break;
                        }
                    } else if (theSet.replaceMatching(theData, std::nullopt) == 0) {
                        break;
                    }
                    // The set is empty now: a stored one goes as Route 53 holds it, a pending
                    // creation is dropped.
                    if (!theSet.stored()) {
                        theSet.action = ChangeAction::NOT_SET;
                        break;
                    }
                    theSet.action = ChangeAction::DELETE;
                    break;
                }
                case qvRecordChangeList::type_modify:
                case qvRecordChangeList::type_delete_and_add: {
                    logPrintf(7, "modifying record <%s> to record <%s>", tyRecordLine(theChange.before),
                              tyRecordLine(theChange.after));
                    if (!isRoute53RecordType(theChange.after.type()))
                        throw qvException(4635, "Unable to modify the record \"$r\" in zone \"$z\". $e", 'r',
                                          theChange.after.name(), 'z', theZoneName, 'e',
                                          std::string("Record type is not supported"));
                    const auto theFound = theWorking.find(theKey);
                    if (theFound == theWorking.end() || theFound->second.size() == 0) {
                        QV_ASSERT_TEXT("rrSetExists");
                        break;
                    }
                    WorkingSet& theSet = theFound->second;
                    const ResourceRecord theValue = toRoute53ResourceRecord(theChange.after, theOrigin);
                    if (theSet.replaceMatching(recordDataKey(theChange.before, theOrigin), theValue) == 0) break;
                    const std::int32_t theTTL = theChange.after.getTTLValue();
                    if (theTTL >= 0 && theTTL != theSet.set().GetTTL()) theSet.set().SetTTL(theTTL);
                    if (theSet.stored()) theSet.action = ChangeAction::UPSERT;
                    break;
                }
                default: QV_ASSERT_TEXT("false"); break;
            }
        } catch (const qvException& e) {
            ioFailures.push_back({static_cast<std::uint32_t>(theChange.changeIndex), e.getCode(), e.errorMessage.getParam('e')});
            theFailedKeys[theKey].push_back(static_cast<std::uint32_t>(theChange.changeIndex));
            logText(0, e.what());
        }
    }

    Route53ChangeBatcher theBatcher(makeRoute53Client());
    for (auto& [theKey, theSet] : theWorking) {
        if (theSet.action == ChangeAction::NOT_SET || theFailedKeys.count(theKey)) continue;
        if (theSet.action == ChangeAction::DELETE) {
            // A DELETE must name the set exactly as Route 53 stores it.
            theBatcher.addChange(ChangeAction::DELETE, theSet.asStored());
            continue;
        }
        theBatcher.addChange(theSet.action, theSet.materialize());
    }
    theBatcher.submit(inZone.providerId());
}
