// Filling a collection the way a zone load does: records appended under a domain name, which
// makes their names relative, then duplicates removed.

#include "dns/qvRecordCollection.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_AddRecords(benchmark::State& ioState) {
    const auto theCount = static_cast<std::uint32_t>(ioState.range(0));
    for (auto _ : ioState) {
        qvRecordCollection theZone("bench.test.");
        for (std::uint32_t i = 0; i < theCount; ++i) {
            const std::string theName = "h" + std::to_string(i) + ".bench.test.";
            const std::int32_t theType = (i % 3 == 0) ? kMXRecord : kARecord;
            theZone.addRecord(qvResourceRecord(nullptr, theName, "", theType,
                                               theType == kMXRecord ? "10\tmail.bench.test." : "10.0.0.1"),
                              -1, kAnswerSection);
        }
        theZone.removeDuplicates();
        benchmark::DoNotOptimize(theZone.recordCount());
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()) * theCount);
}
BENCHMARK(BM_AddRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_HashRecord(benchmark::State& ioState) {
    const qvResourceRecord theRecord(nullptr, "www.example.com.", "", kARecord, "192.0.2.1");
    for (auto _ : ioState) benchmark::DoNotOptimize(theRecord.hash());
}
BENCHMARK(BM_HashRecord);

}  // namespace
