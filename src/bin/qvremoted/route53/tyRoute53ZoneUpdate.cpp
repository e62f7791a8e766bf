// A change list applied to a hosted zone: Route 53 changes whole record sets only, so the
// changes are replayed on a working copy of the zone's sets and each touched set is sent once:
// a new one as CREATE, one emptied as a DELETE of it as read, any other as a DELETE of it as read
// and a CREATE in the same batch (the SOA and apex NS sets, which Route 53 never lets go, as
// UPSERT). A batch Route 53 refuses because a set changed meanwhile is replayed on the zone read
// again; one change of the zone at a time runs in this process.

#include "route53/Route53ChangeBatcher.h"
#include "route53/tyRoute53RecordSets.h"
#include "route53/tyRoute53ServerDelegate.h"
#include "route53/tyRoute53Utils.h"

#include "tyCloudZoneLock.h"
#include "tyZoneUpdater.h"

#include "clouddns/tyDnsRecord.h"
#include "foundation/qvLog.h"

#include <fmt/format.h>

#include <optional>
#include <set>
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
        if (itsStored) itsAsRead = itsSet;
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

    // The set exactly as it was read, which is what a DELETE must name: Route 53 refuses it
    // when the set is no longer so.
    const ResourceRecordSet& asRead() const { return itsAsRead; }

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
    ResourceRecordSet itsAsRead;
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

using SetKeys = std::vector<tyRoute53SetKey>;
using ChangeIndexes = std::vector<std::uint32_t>;

// One replay of the change list on the zone's sets as read, and what it makes of each set.
struct Replay {
    Replay(const std::string& inZoneName, const ty::DnsName& inOrigin) : zoneName(inZoneName), origin(inOrigin) {}

    const std::string& zoneName;
    const ty::DnsName& origin;
    std::map<tyRoute53SetKey, WorkingSet> working;
    // Sets a change failed on: none of their changes goes out.
    std::map<tyRoute53SetKey, ChangeIndexes> failedKeys;
    // The changes that touched each set.
    std::map<tyRoute53SetKey, ChangeIndexes> touched;
    std::vector<tyFailedRecordChange> failures;
    std::int64_t defaultTTL = kDefaultTTL;

    tyRoute53SetKey keyOf(const qvResourceRecord& inRecord) const {
        return tyRoute53SetKey(route53KeyName(inRecord.name().empty() ? zoneName : inRecord.name() + "." + zoneName),
                               inRecord.type());
    }
    // The working set of the key; a new, empty one when the zone has none (outPresent false).
    WorkingSet& ensure(const tyRoute53SetKey& inKey, bool& outPresent) {
        auto theFound = working.find(inKey);
        outPresent = theFound != working.end() && (theFound->second.stored() || theFound->second.size() != 0);
        if (theFound == working.end()) {
            ResourceRecordSet theSet;
            theSet.SetName(inKey.first);
            theSet.SetType(toRoute53RecordType(inKey.second));
            theFound = working.emplace(inKey, WorkingSet(std::move(theSet), false, origin)).first;
        }
        return theFound->second;
    }

    void run(tyRoute53SetMap inStored, const qvRecordChangeList& inChanges);
    void create(const qvResourceRecord& inRecord, const tyRoute53SetKey& inKey);
    void remove(const qvResourceRecord& inRecord, const tyRoute53SetKey& inKey);
    void modify(const qvResourceRecord& inBefore, const qvResourceRecord& inAfter, const tyRoute53SetKey& inKey);
};

void Replay::run(tyRoute53SetMap inStored, const qvRecordChangeList& inChanges) {
    for (auto& [theKey, theVariants] : inStored)
        working.emplace(theKey, WorkingSet(std::move(theVariants.front()), true, origin));
    inStored.clear();
    for (const qvRecordChangeList::Entry& theChange : inChanges) {
        const qvResourceRecord& theRecord = theChange.type == qvRecordChangeList::type_create ? theChange.after : theChange.before;
        const tyRoute53SetKey theKey = keyOf(theRecord);
        const auto theIndex = static_cast<std::uint32_t>(theChange.changeIndex);
        if (theChange.type != qvRecordChangeList::type_ignore) touched[theKey].push_back(theIndex);
        try {
            switch (theChange.type) {
                case qvRecordChangeList::type_ignore: break;
                case qvRecordChangeList::type_create: create(theChange.after, theKey); break;
                case qvRecordChangeList::type_delete: remove(theChange.before, theKey); break;
                case qvRecordChangeList::type_modify:
                case qvRecordChangeList::type_delete_and_add: modify(theChange.before, theChange.after, theKey); break;
                default: QV_ASSERT_TEXT("false"); break;
            }
        } catch (const qvException& e) {
            failures.push_back({theIndex, e.getCode(), e.errorMessage.getParam('e')});
            failedKeys[theKey].push_back(theIndex);
            logText(0, e.what());
        }
    }
}

void Replay::create(const qvResourceRecord& inRecord, const tyRoute53SetKey& inKey) {
    logPrintf(7, "creating record <%s>", tyRecordLine(inRecord));
    if (!isRoute53RecordType(inRecord.type()))
        throw qvException(4635, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r', inRecord.name(), 'z', zoneName,
                          'e', std::string("Record type is not supported"));
    bool thePresent = false;
    WorkingSet& theSet = ensure(inKey, thePresent);
    ResourceRecord theValue = toRoute53ResourceRecord(inRecord, origin);
    const std::int32_t theTTL = inRecord.getTTLValue();
    if (thePresent && inKey.second == 6) {
        const ResourceRecord* theCurrent = theSet.first();
        const std::string theMerged =
            mergeRoute53SOAValue(inRecord.data(), theCurrent ? theCurrent->GetValue() : std::string());
        std::string theAwsForm = theMerged;
        for (char& c : theAwsForm)
            if (c == '\t') c = ' ';
        theSet.clear();
        theSet.append(ResourceRecord().WithValue(theAwsForm));
        if (theTTL >= 0) defaultTTL = theTTL;
    } else if (thePresent && theSet.hasText(theValue.GetValue())) {
        logPrintf(7, "skipping record <%s> because it already exists", inRecord.name());
        return;
    } else if (thePresent && theSet.action == ChangeAction::DELETE) {
        theSet.clear();
        theSet.append(std::move(theValue));
    } else {
        theSet.append(std::move(theValue));
    }
    // A record without TTL leaves a set's TTL alone; a new set takes the default.
    if (theSet.set().GetTTL() == 0 || !theSet.set().TTLHasBeenSet()) theSet.set().SetTTL(theTTL >= 0 ? theTTL : defaultTTL);
    theSet.action = theSet.stored() ? ChangeAction::UPSERT : ChangeAction::CREATE;
}

void Replay::remove(const qvResourceRecord& inRecord, const tyRoute53SetKey& inKey) {
    logPrintf(7, "deleting record <%s>", tyRecordLine(inRecord));
    const auto theFound = working.find(inKey);
    if (theFound == working.end() || theFound->second.size() == 0) return;
    WorkingSet& theSet = theFound->second;
    const std::string theData = recordDataKey(inRecord, origin);
    if (theSet.size() > 1) {
        if (theSet.replaceMatching(theData, std::nullopt) == 0) return;
        if (theSet.size() != 0) {
            if (theSet.stored()) theSet.action = ChangeAction::UPSERT;
            return;
        }
    } else if (theSet.replaceMatching(theData, std::nullopt) == 0) {
        return;
    }
    // The set is empty now: a stored one goes as it was read, a pending creation is dropped.
    theSet.action = theSet.stored() ? ChangeAction::DELETE : ChangeAction::NOT_SET;
}

void Replay::modify(const qvResourceRecord& inBefore, const qvResourceRecord& inAfter, const tyRoute53SetKey& inKey) {
    logPrintf(7, "modifying record <%s> to record <%s>", tyRecordLine(inBefore), tyRecordLine(inAfter));
    if (!isRoute53RecordType(inAfter.type()))
        throw qvException(4635, "Unable to modify the record \"$r\" in zone \"$z\". $e", 'r', inAfter.name(), 'z', zoneName,
                          'e', std::string("Record type is not supported"));
    const auto theFound = working.find(inKey);
    if (theFound == working.end() || theFound->second.size() == 0) {
        QV_ASSERT_TEXT("rrSetExists");
        return;
    }
    WorkingSet& theSet = theFound->second;
    const ResourceRecord theValue = toRoute53ResourceRecord(inAfter, origin);
    if (theSet.replaceMatching(recordDataKey(inBefore, origin), theValue) == 0) return;
    const std::int32_t theTTL = inAfter.getTTLValue();
    if (theTTL >= 0 && theTTL != theSet.set().GetTTL()) theSet.set().SetTTL(theTTL);
    if (theSet.stored()) theSet.action = ChangeAction::UPSERT;
}

// Route 53 never lets these sets go, so they cannot be deleted and created again.
bool keepsUpsert(const tyRoute53SetKey& inKey, const std::string& inApex) {
    return inKey.second == 6 || (inKey.second == 2 && inKey.first == inApex);
}

}  // namespace

bool tyRoute53ServerDelegate::applyChanges(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges,
                                           int inAttempt, std::vector<tyFailedRecordChange>& ioFailures) {
    const std::string theZoneName = inZone.displayName();
    const ty::DnsName theOrigin(theZoneName);
    Replay theReplay(theZoneName, theOrigin);
    theReplay.run(readRecordSets(inZone.providerId()), inChanges);

    // Every set read that changes is replaced by a DELETE of it as read and a CREATE, so that a
    // set changed meanwhile, by us or anyone, fails the batch instead of being overwritten.
    const std::string theApex = route53KeyName(theZoneName);
    Route53ChangeBatcher theBatcher(makeRoute53Client());
    std::map<std::size_t, SetKeys> theBatchKeys;
    for (auto& [theKey, theSet] : theReplay.working) {
        if (theSet.action == ChangeAction::NOT_SET || theReplay.failedKeys.count(theKey)) continue;
        std::size_t theBatch = 0;
        if (theSet.action == ChangeAction::DELETE)
            theBatch = theBatcher.addChange(ChangeAction::DELETE, theSet.asRead());
        else if (theSet.action == ChangeAction::UPSERT && !keepsUpsert(theKey, theApex))
            theBatch = theBatcher.addReplacement(theSet.asRead(), theSet.materialize());
        else
            theBatch = theBatcher.addChange(theSet.action, theSet.materialize());
        theBatchKeys[theBatch].push_back(theKey);
    }

    std::set<std::uint32_t> theReported;
    for (std::size_t theFirst = 0;;) {
        const std::optional<Route53ChangeBatcher::Conflict> theConflict =
            theBatcher.submitUntilConflict(inZone.providerId(), theFirst);
        if (!theConflict) break;
        if (inAttempt < kCloudUpdateAttempts) {
            logPrintf(
                1,
                "Route53 refused changes of zone \"%s\" because record sets changed meanwhile (%s); reading the zone again",
                theZoneName, theConflict->message);
            return false;
        }
        // The last attempt: the changes of the refused batch are reported, the batches after it still go.
        for (const tyRoute53SetKey& theKey : theBatchKeys[theConflict->batch]) {
            const qvException theError(
                4635, "Unable to change the record set \"$r\" in zone \"$z\". $e", 'r', theKey.first, 'z', theZoneName, 'e',
                fmt::format("It changed on the service while the change was applied, {} times in a row: {}",
                            kCloudUpdateAttempts, theConflict->message));
            logText(0, theError.what());
            for (const std::uint32_t theIndex : theReplay.touched[theKey])
                if (theReported.insert(theIndex).second)
                    theReplay.failures.push_back({theIndex, theError.getCode(), theError.errorMessage.getParam('e')});
        }
        theFirst = theConflict->batch + 1;
    }
    ioFailures.insert(ioFailures.end(), theReplay.failures.begin(), theReplay.failures.end());
    return true;
}

void tyRoute53ServerDelegate::updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool,
                                         tyZoneModInfo& outModInfo, bool& outReloadFailed,
                                         std::vector<tyFailedRecordChange>& ioFailures) {
    outReloadFailed = false;
    outModInfo = tyZoneModInfo();
    const tyCloudZoneLock theLock(kZoneLockProvider, inZone.providerId(), inZone.displayName());
    const qvRecordChangeList theChanges = splitRenamedRecordChanges(inChanges);
    for (int theAttempt = 1; !applyChanges(inZone, theChanges, theAttempt, ioFailures); ++theAttempt)
        waitBeforeCloudReplay(theAttempt);
}
