#pragma once
// Collects the record-set changes of one operation into Route 53 change batches that stay below
// the service's limits (counted while changes are added, so no batch is measured twice) and
// sends them one after the other. Lives on the stack of one operation; no lock.

#include "aws/awsClients.h"
#include "aws/awsRoute53Model.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class Route53ChangeBatcher {
public:
    // Below Route 53's own 1000 values and 32000 characters, which count an UPSERT twice.
    static constexpr std::uint32_t kRecordLimit = 950;
    static constexpr std::uint32_t kCharacterLimit = 30400;
    static constexpr std::uint32_t kUpsertWeight = 2;

    explicit Route53ChangeBatcher(std::shared_ptr<Aws::Route53::Route53Client> inClient);

    void addChange(Aws::Route53::Model::ChangeAction inAction, const Aws::Route53::Model::ResourceRecordSet& inSet);
    // Every non-empty batch in order, each sorted; the first failure throws its translated
    // error and the batches after it are not sent.
    void submit(const std::string& inHostedZoneId);

    const std::list<Aws::Route53::Model::ChangeBatch>& batches() const { return itsBatches; }

private:
    std::list<Aws::Route53::Model::ChangeBatch> itsBatches;
    Aws::Route53::Model::ChangeBatch* itsCurrentBatch;
    std::uint32_t itsRecordCount = 0;
    std::uint32_t itsCharacterCount = 0;
    std::shared_ptr<Aws::Route53::Route53Client> itsClient;
};
