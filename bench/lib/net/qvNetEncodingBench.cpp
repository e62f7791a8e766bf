// Encoding and decoding of a reply the size of a 1M-record zone: name, type, TTL and data per
// record, as the zone replies carry them.
#include "qvBenchZoneReply.h"

#include "net/qvNetWriter.h"

#include <benchmark/benchmark.h>

namespace {

void BM_EncodeZoneReply(benchmark::State& state) {
    qvbench::zoneReplyRows();
    std::size_t theBytes = 0;
    for (auto _ : state) {
        qvDynamicNetWriter w;
        qvbench::encodeZoneReply(w);
        theBytes = w.length();
        benchmark::DoNotOptimize(w.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(theBytes) * state.iterations());
    state.counters["reply_MB"] = static_cast<double>(theBytes) / 1e6;
}
BENCHMARK(BM_EncodeZoneReply)->Unit(benchmark::kMillisecond);

void BM_DecodeZoneReply(benchmark::State& state) {
    qvDynamicNetWriter w;
    qvbench::encodeZoneReply(w);
    for (auto _ : state) benchmark::DoNotOptimize(qvbench::decodeZoneReply(w));
    state.SetBytesProcessed(static_cast<int64_t>(w.length()) * state.iterations());
}
BENCHMARK(BM_DecodeZoneReply)->Unit(benchmark::kMillisecond);

}  // namespace
