#include "route53/Route53ChangeBatcher.h"

#include "route53/tyRoute53Utils.h"

#include <algorithm>

using Aws::Route53::Model::Change;
using Aws::Route53::Model::ChangeAction;

Route53ChangeBatcher::Route53ChangeBatcher(std::shared_ptr<Aws::Route53::Route53Client> inClient)
    : itsBatches(1), itsCurrentBatch(&itsBatches.back()), itsClient(std::move(inClient)) {}

void Route53ChangeBatcher::addChange(ChangeAction inAction, const Aws::Route53::Model::ResourceRecordSet& inSet) {
    const std::uint32_t theWeight = inAction == ChangeAction::UPSERT ? kUpsertWeight : 1;
    std::uint32_t theCharacters = 0;
    for (const auto& theValue : inSet.GetResourceRecords())
        theCharacters += static_cast<std::uint32_t>(theValue.GetValue().size());
    const std::uint32_t theRecords = theWeight * static_cast<std::uint32_t>(inSet.GetResourceRecords().size());
    theCharacters *= theWeight;
    itsRecordCount += theRecords;
    itsCharacterCount += theCharacters;
    if (itsRecordCount > kRecordLimit || itsCharacterCount > kCharacterLimit) {
        itsRecordCount = theRecords;
        itsCharacterCount = theCharacters;
        itsBatches.emplace_back();
        itsCurrentBatch = &itsBatches.back();
    }
    itsCurrentBatch->changes.push_back(Change{inAction, inSet});
}

void Route53ChangeBatcher::submit(const std::string& inHostedZoneId) {
    for (const Aws::Route53::Model::ChangeBatch& theBatch : itsBatches) {
        if (theBatch.changes.empty()) continue;
        Aws::Route53::Model::ChangeBatch theSorted = theBatch;
        // Per name a DELETE goes before what replaces it, CREATE before UPSERT.
        std::sort(theSorted.changes.begin(), theSorted.changes.end(), [](const Change& a, const Change& b) {
            const std::string& theA = a.resourceRecordSet.GetName();
            const std::string& theB = b.resourceRecordSet.GetName();
            if (theA != theB) return theA < theB;
            const bool theDeleteA = a.action == ChangeAction::DELETE;
            const bool theDeleteB = b.action == ChangeAction::DELETE;
            if (theDeleteA != theDeleteB) return theDeleteA;
            return static_cast<int>(a.action) < static_cast<int>(b.action);
        });
        const auto theOutcome = itsClient->ChangeResourceRecordSets(inHostedZoneId, theSorted);
        if (!theOutcome.IsSuccess())
            reportRoute53Error(aws::errorKindOf(theOutcome.GetError()), theOutcome.GetError().GetMessage());
    }
}
