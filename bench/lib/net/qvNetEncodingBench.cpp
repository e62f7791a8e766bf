// Encoding and decoding of a reply the size of a 1M-record zone: name, type, TTL and data per
// record, as the zone replies carry them.
#include "qvBenchZoneReply.h"

#include "net/qvNetWriter.h"

#include <benchmark/benchmark.h>

namespace {

void BM_EncodeZoneReply(benchmark::State& state) {
    state.counters["reply_MB"] = static_cast<double>(qvbench::runZoneReplyEncoding(state)) / 1e6;
}
BENCHMARK(BM_EncodeZoneReply)->Unit(benchmark::kMillisecond);

void BM_DecodeZoneReply(benchmark::State& state) { qvbench::runZoneReplyDecoding(state); }
BENCHMARK(BM_DecodeZoneReply)->Unit(benchmark::kMillisecond);

}  // namespace
