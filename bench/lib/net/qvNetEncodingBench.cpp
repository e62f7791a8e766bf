// Encoding and decoding of a reply the size of a 1M-record zone: name, type, TTL and data per
// record, as the zone replies carry them.
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kRecords = 1000000;

struct Row {
    std::string name;
    std::string data;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> theRows = [] {
        std::vector<Row> r;
        r.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i)
            r.push_back({"host-" + std::to_string(i) + ".example.com.",
                         i % 3 ? "10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." +
                                     std::to_string(i & 255)
                               : "10\tmail-" + std::to_string(i) + ".example.com."});
        return r;
    }();
    return theRows;
}

void encode(qvNetWriter& ioWriter) {
    ioWriter.writeUInt32(kRecords);
    for (const Row& r : rows()) {
        ioWriter.writeString(std::string_view(r.name));
        ioWriter.writeUInt16(1);
        ioWriter.writeUInt32(3600);
        ioWriter.writeString(std::string_view(r.data));
    }
}

void BM_EncodeZoneReply(benchmark::State& state) {
    rows();
    std::size_t theBytes = 0;
    for (auto _ : state) {
        qvDynamicNetWriter w;
        encode(w);
        theBytes = w.length();
        benchmark::DoNotOptimize(w.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(theBytes) * state.iterations());
    state.counters["reply_MB"] = static_cast<double>(theBytes) / 1e6;
}
BENCHMARK(BM_EncodeZoneReply)->Unit(benchmark::kMillisecond);

void BM_DecodeZoneReply(benchmark::State& state) {
    qvDynamicNetWriter w;
    encode(w);
    for (auto _ : state) {
        qvNetReader r(w.data(), w.length());
        std::uint32_t theCount = r.readUInt32();
        std::size_t theSum = 0;
        while (theCount--) {
            const char* theName = r.getConstString();
            theSum += r.readUInt16() + r.readUInt32();
            const char* theData = r.getConstString();
            theSum += static_cast<unsigned char>(theName[0]) + static_cast<unsigned char>(theData[0]);
        }
        benchmark::DoNotOptimize(theSum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(w.length()) * state.iterations());
}
BENCHMARK(BM_DecodeZoneReply)->Unit(benchmark::kMillisecond);

}  // namespace
