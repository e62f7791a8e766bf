#include "route53/Route53ChangeBatcher.h"

#include "route53/tyRoute53Utils.h"

#include <algorithm>

using Aws::Route53::Model::Change;
using Aws::Route53::Model::ChangeAction;
using Aws::Route53::Model::ResourceRecordSet;

Route53ChangeBatcher::Route53ChangeBatcher(std::shared_ptr<Aws::Route53::Route53Client> inClient)
    : itsBatches(1), itsCurrentBatch(&itsBatches.back()), itsClient(std::move(inClient)) {}

std::size_t Route53ChangeBatcher::addChange(ChangeAction inAction, const ResourceRecordSet& inSet) {
    return add({Change{inAction, inSet}});
}

std::size_t Route53ChangeBatcher::addReplacement(const ResourceRecordSet& inAsRead, const ResourceRecordSet& inReplacement) {
    return add({Change{ChangeAction::DELETE, inAsRead}, Change{ChangeAction::CREATE, inReplacement}});
}

std::size_t Route53ChangeBatcher::add(std::vector<Change> inChanges) {
    std::uint32_t theRecords = 0;
    std::uint32_t theCharacters = 0;
    for (const Change& theChange : inChanges) {
        const std::uint32_t theWeight = theChange.action == ChangeAction::UPSERT ? kUpsertWeight : 1;
        std::uint32_t theLength = 0;
        for (const auto& theValue : theChange.resourceRecordSet.GetResourceRecords())
            theLength += static_cast<std::uint32_t>(theValue.GetValue().size());
        theRecords += theWeight * static_cast<std::uint32_t>(theChange.resourceRecordSet.GetResourceRecords().size());
        theCharacters += theWeight * theLength;
    }
    itsRecordCount += theRecords;
    itsCharacterCount += theCharacters;
    if (itsRecordCount > kRecordLimit || itsCharacterCount > kCharacterLimit) {
        itsRecordCount = theRecords;
        itsCharacterCount = theCharacters;
        itsBatches.emplace_back();
        itsCurrentBatch = &itsBatches.back();
    }
    for (Change& theChange : inChanges) itsCurrentBatch->changes.push_back(std::move(theChange));
    return itsBatches.size() - 1;
}

bool Route53ChangeBatcher::isConflict(const Aws::Client::AWSError& inError) {
    if (aws::errorKindOf(inError) != aws::kInvalidChangeBatch) return false;
    const std::string& theMessage = inError.GetMessage();
    for (const char* theText :
         {"but it already exists", "but it was not found", "but the values provided do not match the current values"})
        if (theMessage.find(theText) != std::string::npos) return true;
    return false;
}

void Route53ChangeBatcher::submit(const std::string& inHostedZoneId) {
    if (const std::optional<Conflict> theConflict = submitUntilConflict(inHostedZoneId))
        reportRoute53Error(aws::kInvalidChangeBatch, theConflict->message);
}

std::optional<Route53ChangeBatcher::Conflict> Route53ChangeBatcher::submitUntilConflict(const std::string& inHostedZoneId,
                                                                                        std::size_t inFirst) {
    std::size_t theIndex = 0;
    for (const Aws::Route53::Model::ChangeBatch& theBatch : itsBatches) {
        const std::size_t theBatchIndex = theIndex++;
        if (theBatchIndex < inFirst || theBatch.changes.empty()) continue;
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
        if (theOutcome.IsSuccess()) continue;
        if (isConflict(theOutcome.GetError())) return Conflict{theBatchIndex, theOutcome.GetError().GetMessage()};
        reportRoute53Error(aws::errorKindOf(theOutcome.GetError()), theOutcome.GetError().GetMessage());
    }
    return std::nullopt;
}
