// Reading a CloudTrail window of 5,000 change events (100 pages) through the front, by the
// Route 53 event cache and by boto3's LookupEvents paginator on the same pages.

#include "tyRoute53BenchDelegate.h"

#include "aws/awsLayer.h"
#include "settings/uloSystemSettings.h"
#include "support/qvAwsWorld.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <memory>

namespace {

using nlohmann::json;

constexpr int kEvents = 5000;

struct Setup {
    Setup() {
        aws::initAwsLayer();
        world = std::make_unique<awstest::World>(1);
        const std::int64_t theBase = std::time(nullptr) - 7200;
        json theEvents = json::array();
        for (int i = 0; i < kEvents; ++i)
            theEvents.push_back(
                {{"EventTime", theBase + i % 3600},
                 {"CloudTrailEvent", json({{"eventName", "ChangeResourceRecordSets"},
                                           {"requestParameters", {{"hostedZoneId", "Z" + std::to_string(i % 700)}}}})
                                         .dump()}});
        world->configure({{"events", theEvents}, {"recordedEvents", false}});
        delegate = route53BenchDelegate(*world);
        since = qvDateTime(static_cast<std::uint32_t>(theBase));
    }
    std::unique_ptr<awstest::World> world;
    std::unique_ptr<tyRoute53ServerDelegate> delegate;
    qvDateTime since;
};

Setup& setup() {
    static Setup theSetup;
    return theSetup;
}

void BM_FetchEvents(benchmark::State& ioState) {
    Setup& theSetup = setup();
    for (auto _ : ioState) {
        const auto theEvents = theSetup.delegate->eventCache().fetchEvents(theSetup.since);
        if (theEvents.size() != static_cast<std::size_t>(kEvents)) ioState.SkipWithError("wrong event count");
        benchmark::DoNotOptimize(theEvents.data());
    }
    ioState.SetItemsProcessed(ioState.iterations() * kEvents);
}
BENCHMARK(BM_FetchEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// The paginator's own time (Python start-up left out), measured inside the script.
void BM_Boto3Paginator(benchmark::State& ioState) {
    Setup& theSetup = setup();
    const std::string theCommand =
        "python3 -c 'import boto3,sys,time,datetime\n"
        "c=boto3.client(\"cloudtrail\",endpoint_url=sys.argv[1],region_name=\"us-east-1\",aws_access_key_id=sys.argv[2],"
        "aws_secret_access_key=sys.argv[3],verify=sys.argv[4])\n"
        "p=c.get_paginator(\"lookup_events\")\n"
        "t=time.perf_counter()\n"
        "n=sum(len(page[\"Events\"]) for page in p.paginate(LookupAttributes=[{\"AttributeKey\":\"EventName\","
        "\"AttributeValue\":\"ChangeResourceRecordSets\"}],StartTime=datetime.datetime.fromtimestamp(int(sys.argv[5]),"
        "datetime.timezone.utc)))\n"
        "print(n, time.perf_counter()-t)' " +
        theSetup.world->frontURL() + " " + theSetup.world->userKey() + " " + theSetup.world->userSecret() + " " +
        theSetup.world->caFile() + " " + std::to_string(theSetup.since.getSeconds()) + " 2>&1";
    for (auto _ : ioState) {
        int theStatus = -1;
        const std::string theOutput = qvtest::runCommand(theCommand, &theStatus);
        int theCount = 0;
        double theSeconds = 0;
        if (theStatus != 0 || std::sscanf(theOutput.c_str(), "%d %lf", &theCount, &theSeconds) != 2 || theCount != kEvents) {
            ioState.SkipWithError(theOutput.c_str());
            break;
        }
        ioState.SetIterationTime(theSeconds);
    }
    ioState.SetItemsProcessed(ioState.iterations() * kEvents);
}
BENCHMARK(BM_Boto3Paginator)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
