// A 10,000-record hosted zone through the front (34 pages of record sets), read whole by the
// Route 53 delegate's getZone, and an updateZone of 1,000 new records (2 batches); each beside
// boto3 sending the same requests through the front to the same moto.

#include "tyRoute53BenchDelegate.h"

#include "aws/awsLayer.h"
#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"
#include "settings/uloSystemSettings.h"
#include "support/qvAwsWorld.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace {

using nlohmann::json;

constexpr int kRecords = 10000;
constexpr int kCreates = 1000;
const char kZone[] = "bench-zone.example.";

struct Setup {
    Setup() {
        aws::initAwsLayer();
        world = std::make_unique<awstest::World>(1);
        json theSets = json::array();
        for (int i = 0; i < kRecords; ++i)
            theSets.push_back({{"Name", "r" + std::to_string(i) + "." + kZone}, {"Type", "A"}, {"TTL", 300},
                               {"ResourceRecords", json::array({{{"Value", "10.1." + std::to_string(i / 250) + "." +
                                                                            std::to_string(i % 250)}}})}});
        qvtest::writeFile(dir.file("seed.json"), json({{"zones", json::array({{{"name", kZone}, {"sets", theSets}}})}}).dump());
        const std::string theIds = qvtest::runCommand("python3 " + std::string(QV_SOURCE_DIR) +
                                                      "/tests/support/aws_route53_seed.py " + world->motoURL() + " seed " +
                                                      dir.file("seed.json"));
        zoneId = json::parse(theIds)[0];
        delegate = route53BenchDelegate(*world);
    }
    std::string boto3(const std::string& inScript, int inRound) {
        return "python3 -c '" + inScript + "' " + world->frontURL() + " " + world->userKey() + " " + world->userSecret() +
               " " + world->caFile() + " " + zoneId + " " + std::to_string(inRound) + " 2>&1";
    }
    qvtest::TempDir dir;
    std::unique_ptr<awstest::World> world;
    std::unique_ptr<tyRoute53ServerDelegate> delegate;
    std::string zoneId;
    int round = 0;
};

Setup& setup() {
    static Setup theSetup;
    return theSetup;
}

const char kClient[] =
    "import boto3,sys,time\n"
    "c=boto3.client(\"route53\",endpoint_url=sys.argv[1],region_name=\"us-east-1\",aws_access_key_id=sys.argv[2],"
    "aws_secret_access_key=sys.argv[3],verify=sys.argv[4])\n"
    "z=sys.argv[5]\n"
    "def read():\n"
    "  n=0\n"
    "  for page in c.get_paginator(\"list_resource_record_sets\").paginate(HostedZoneId=z):\n"
    "    n+=len(page[\"ResourceRecordSets\"])\n"
    "  return n\n";

// Runs the script, which prints its own time in seconds last.
bool timed(benchmark::State& ioState, const std::string& inCommand) {
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(inCommand, &theStatus);
    double theSeconds = 0;
    const std::size_t theSpace = theOutput.find_last_of(' ');
    const std::size_t theLast = theSpace == std::string::npos ? 0 : theSpace;
    if (theStatus != 0 || std::sscanf(theOutput.c_str() + theLast, "%lf", &theSeconds) != 1) {
        ioState.SkipWithError(theOutput.c_str());
        return false;
    }
    ioState.SetIterationTime(theSeconds);
    return true;
}

void BM_GetZone(benchmark::State& ioState) {
    Setup& theSetup = setup();
    for (auto _ : ioState) {
        qvRecordCollection theRecords;
        tyZoneModInfo theModInfo;
        theSetup.delegate->getZone(qvZoneIdentifier("", kZone, "", theSetup.zoneId), theRecords, false, theModInfo, false);
        if (theRecords.countRecords(1, 0) < kRecords) ioState.SkipWithError("records missing");
    }
    ioState.SetItemsProcessed(ioState.iterations() * kRecords);
}
BENCHMARK(BM_GetZone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Boto3ReadZone(benchmark::State& ioState) {
    Setup& theSetup = setup();
    const std::string theScript = std::string(kClient) + "t=time.perf_counter()\nn=read()\nprint(n, time.perf_counter()-t)";
    for (auto _ : ioState)
        if (!timed(ioState, theSetup.boto3(theScript, 0))) break;
    ioState.SetItemsProcessed(ioState.iterations() * kRecords);
}
BENCHMARK(BM_Boto3ReadZone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_UpdateZone(benchmark::State& ioState) {
    Setup& theSetup = setup();
    for (auto _ : ioState) {
        ioState.PauseTiming();
        const int theRound = ++theSetup.round;
        qvRecordChangeList theChanges;
        for (int i = 0; i < kCreates; ++i)
            theChanges.addCreate(qvResourceRecord(nullptr, "n" + std::to_string(theRound) + "-" + std::to_string(i), "300",
                                                  1, "192.0.2." + std::to_string(i % 250)),
                                 i, -1, i);
        ioState.ResumeTiming();
        tyZoneModInfo theModInfo;
        bool theFailed = false;
        std::vector<tyFailedRecordChange> theFailures;
        theSetup.delegate->updateZone(qvZoneIdentifier("", kZone, "", theSetup.zoneId), theChanges, false, theModInfo,
                                      theFailed, theFailures);
        if (!theFailures.empty()) ioState.SkipWithError("changes failed");
    }
    ioState.SetItemsProcessed(ioState.iterations() * kCreates);
}
BENCHMARK(BM_UpdateZone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same requests: the zone read whole, then the creates in batches of 950 and 50.
void BM_Boto3UpdateZone(benchmark::State& ioState) {
    Setup& theSetup = setup();
    const std::string theScript =
        std::string(kClient) +
        "r=sys.argv[6]\n"
        "ch=[{\"Action\":\"CREATE\",\"ResourceRecordSet\":{\"Name\":\"b%s-%d.bench-zone.example.\" % (r,i),\"Type\":\"A\","
        "\"TTL\":300,\"ResourceRecords\":[{\"Value\":\"192.0.2.%d\" % (i % 250)}]}} for i in range(1000)]\n"
        "t=time.perf_counter()\nread()\n"
        "c.change_resource_record_sets(HostedZoneId=z,ChangeBatch={\"Changes\":ch[:950]})\n"
        "c.change_resource_record_sets(HostedZoneId=z,ChangeBatch={\"Changes\":ch[950:]})\n"
        "print(time.perf_counter()-t)";
    for (auto _ : ioState)
        if (!timed(ioState, theSetup.boto3(theScript, ++theSetup.round))) break;
    ioState.SetItemsProcessed(ioState.iterations() * kCreates);
}
BENCHMARK(BM_Boto3UpdateZone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace
