#pragma once
// Collects the record-set changes of one operation into Route 53 change batches that stay below
// the service's limits (counted while changes are added, so no batch is measured twice) and
// sends them one after the other. Lives on the stack of one operation; no lock.

#include "aws/awsClients.h"
#include "aws/awsRoute53Model.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Route53ChangeBatcher {
public:
    // Below Route 53's own 1000 values and 32000 characters, which count an UPSERT twice.
    static constexpr std::uint32_t kRecordLimit = 950;
    static constexpr std::uint32_t kCharacterLimit = 30400;
    static constexpr std::uint32_t kUpsertWeight = 2;

    // A batch Route 53 refused because a set it names is no longer as it was read: a DELETE that
    // no longer matches, or a CREATE of a set that exists meanwhile.
    struct Conflict {
        std::size_t batch;
        std::string message;
    };

    explicit Route53ChangeBatcher(std::shared_ptr<Aws::Route53::Route53Client> inClient);

    // The index of the batch the change went into.
    std::size_t addChange(Aws::Route53::Model::ChangeAction inAction, const Aws::Route53::Model::ResourceRecordSet& inSet);
    // A set replaced as a DELETE of it as read and a CREATE of what it becomes, kept in one batch
    // so that Route 53 applies both or neither.
    std::size_t addReplacement(const Aws::Route53::Model::ResourceRecordSet& inAsRead,
                               const Aws::Route53::Model::ResourceRecordSet& inReplacement);
    // Every non-empty batch in order, each sorted; the first failure throws its translated
    // error and the batches after it are not sent.
    void submit(const std::string& inHostedZoneId);
    // The same from batch inFirst on, except that a conflict ends the sending without a throw:
    // the refused batch is returned and nothing after it is sent.
    std::optional<Conflict> submitUntilConflict(const std::string& inHostedZoneId, std::size_t inFirst = 0);

    const std::list<Aws::Route53::Model::ChangeBatch>& batches() const { return itsBatches; }

    // Whether Route 53's refusal of a batch says that a set it names changed since it was read.
    static bool isConflict(const Aws::Client::AWSError& inError);

private:
    std::size_t add(std::vector<Aws::Route53::Model::Change> inChanges);

    std::list<Aws::Route53::Model::ChangeBatch> itsBatches;
    Aws::Route53::Model::ChangeBatch* itsCurrentBatch;
    std::uint32_t itsRecordCount = 0;
    std::uint32_t itsCharacterCount = 0;
    std::shared_ptr<Aws::Route53::Route53Client> itsClient;
};
